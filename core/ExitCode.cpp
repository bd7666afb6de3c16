#include "core/ExitCode.h"

bool IsExitCode(std::uint32_t code) {
  if (code > 0xFFFF) return false;
  const char* text = ExitCodeText(static_cast<ExitCode>(code));
  return text[0] != '?';
}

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
    case ExitCode::kStepAfterCopyFailed: return "Dateien aktualisiert, ein Schritt nach dem Kopieren fehlgeschlagen";
    case ExitCode::kNoInstallation: return "keine Installation gefunden";
    case ExitCode::kAlreadyRunning: return "ein anderer Updater läuft bereits";
    case ExitCode::kBadCommandLine: return "Befehlszeile nicht verstanden, nichts geändert";
    case ExitCode::kRestartRequired: return "aktualisiert, Neustart erforderlich";
    case ExitCode::kDeltaBaseMismatch: return "Delta-Update passt nicht zur Installation, nichts geschrieben";
    case ExitCode::kLinkInInstallation: return "Verknüpfung im Installationsverzeichnis, nichts geändert";
  }
  return "?";
}
