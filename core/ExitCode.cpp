#include "core/ExitCode.h"

const char* ExitCodeText(ExitCode code) {
  switch (code) {
    case ExitCode::kUpdated: return "aktualisiert";
    case ExitCode::kRefused: return "abgelehnt, nichts geschrieben";
    case ExitCode::kIncomplete: return "während des Kopierens abgebrochen, bisherige Version wiederhergestellt";
    case ExitCode::kEntriesSkipped: return "fertig, aber Einträge übersprungen";
    case ExitCode::kProgramsRunning: return "Programme laufen noch, nichts geschrieben";
    case ExitCode::kNoAdminRights: return "keine Administratorrechte";
    case ExitCode::kWindowsTooOld: return "Windows zu alt";
    case ExitCode::kCancelled: return "vom Benutzer abgebrochen";
    case ExitCode::kUndoIncomplete: return "Wiederherstellung unvollständig, das Journal bleibt";
    case ExitCode::kDeltaBaseMismatch: return "Delta-Update passt nicht zur Installation, nichts geschrieben";
  }
  return "?";
}
