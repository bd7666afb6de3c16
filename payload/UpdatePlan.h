#pragma once
// What the Updater will do with a payload, decided from its entry names
// alone: the kind of update, the entries staged and renamed over the two
// executables, the entries left out when their folder cannot be created,
// whether the DIN 18599 files are written, and the actions after the copy.
// The start-up sequence takes its flags from here, and the packer prints the
// same plan, so the release engineer sees what every customer's Updater
// will decide.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "payload/PayloadContainer.h"

// Only a payload of this many entries or fewer can be a catalogue or CAD
// update.
inline constexpr std::uint32_t kSmallPayloadEntries = 4;

enum class UpdateKind { Full, Catalogue, Cad3, Cad4 };

// "full", "catalogue", "cad3", "cad4".
const char* UpdateKindName(UpdateKind kind);

// The copy's tests on a name or target path, without regard to letter case,
// anywhere in the text. The staging test comes first: a staged entry is
// never skipped.
enum class Staging { None, MainProgram, SecondProgram };
Staging StagingOf(std::string_view nameOrPath);
// Below "Dokumente", "Fotoaufmass" or "bin\DIN18599": left out when the
// matching skip flag of the start-up is set.
bool InDocumentsFolder(std::string_view nameOrPath);
bool InPhotosFolder(std::string_view nameOrPath);
bool InDin18599Folder(std::string_view nameOrPath);

struct UpdatePlan {
  UpdateKind kind = UpdateKind::Full;
  // A small payload carrying catalogue data ("WBKDATEN.ZIP", "NAVDATEN.DAT"):
  // no wait for running programs, no network warning, no read-only refusal.
  // With a CAD setup too, the kind is the CAD one.
  bool catalogue = false;
  // A small payload carrying the companion CAD setup ("SETUPVIREPLAN3",
  // "SETUPVIREPLAN4"; a later entry wins).
  bool cadSetup = false;
  int cadVersion = 4;
  bool cad32Bit = false;  // "32BIT" in the name of a version 3 setup
  std::uint32_t cadSetupIndex = 0;
  // Some entry asks for the DIN 18599 files ("INSTALLDIN18599"); without it
  // every entry below bin\DIN18599 is left out.
  bool din18599 = false;
  // Indices of the entries written to a staging file and renamed over
  // bin\KALMTOR.EXE or bin\OSTREL.EXE.
  std::vector<std::uint32_t> staged;
  // Indices of the entries below "Dokumente" or "Fotoaufmass": left out when
  // that folder cannot be created on the customer's machine.
  std::vector<std::uint32_t> skippedWhenFolderFails;
  // Indices of the entries below bin\DIN18599, left out unless din18599.
  std::vector<std::uint32_t> din18599Entries;
};

UpdatePlan PlanUpdate(const std::vector<std::string_view>& names);
UpdatePlan PlanUpdate(const PayloadContainer& payload);

// The actions after the copy, in order, in plain English for the packer's
// plan (the Updater runs them from the plan's flags, not from this text);
// the runtime package only when the payload carries it at its top. A full
// or catalogue update leaves all of them out when the installation holds the
// marker file Bin\WBKUPDATE; that condition is the second result. The
// detection value, written in every case once the update is installed, is
// the third.
struct AfterCopy {
  std::vector<std::string> actions;
  std::string condition;  // empty: always
  std::string detection;  // "HKLM\...\Update: Version, Date"
};
AfterCopy AfterCopyActions(const UpdatePlan& plan, const std::vector<std::string_view>& names);

// Where each kind of update records what it installed, for a deployment
// tool's detection rule: two string values under HKEY_LOCAL_MACHINE
// kDetectionKey (the 32-bit view), the release's version "a.b.c.d" (the
// Updater's own file version, which the packer sets) and the local date of
// the update "YYYY-MM-DD". Each kind has values of its own, so no kind
// overwrites another's.
inline constexpr const char* kDetectionKey = "SOFTWARE\\Kelvara GmbH\\Kalmtor\\Update";
struct DetectionNames {
  const char* version;
  const char* date;
};
// Full update: "Version" and "Date"; Vireplan 3 or 4: "VireplanVersion" and
// "VireplanDate"; catalogue update: "CatalogueVersion" and "CatalogueDate".
constexpr DetectionNames DetectionNamesOf(UpdateKind kind) {
  switch (kind) {
    case UpdateKind::Catalogue: return {"CatalogueVersion", "CatalogueDate"};
    case UpdateKind::Cad3:
    case UpdateKind::Cad4: return {"VireplanVersion", "VireplanDate"};
    case UpdateKind::Full: break;
  }
  return {"Version", "Date"};
}

// The switches every Updater takes on its command line, for the packer's plan
// (an example of each as it is written, and what it does). The Updater's own
// parser (app/CommandLine) is tested against this list.
struct UpdaterSwitch {
  const char* example;
  const char* effect;
};
inline constexpr UpdaterSwitch kUpdaterSwitches[] = {
    {"/S", "silent (also /s, -S, /quiet, /qn, in any letter case): no window and no box, every question gets its "
           "documented answer; the runtime package runs with /quiet /norestart, the main program is not started"},
    {"/LOG=C:\\Logs\\update.log", "the log file (default %TEMP%\\QuentaUpdate.log)"},
    {"/WAIT=120", "a silent run waits at most this many seconds for Kalmtor and Ostrel (default 600)"},
    {"/CADREPLACE", "a silent run replaces an installed Vireplan instead of keeping it"},
    {"CHECKADMIN", "the administrator check (it runs with or without the switch)"},
    {"/?", "shows the switches and the exit codes in one box and ends with 0 (also /HELP); with /S it writes them "
           "into the log and shows nothing; nothing is changed"},
};

// What a software-distribution tool makes of an exit code.
enum class ExitCodeClass { Success, Retry, Restart, Failure };

// Every exit code an Updater ends with, in number order: the one table the
// packer's plan, the help box, the log's last line and the documentation
// (README.md, docs/deployment.md, docs/release.md, compared by a test) show.
// The Updater's own codes (core/ExitCode) take their texts from here. A new
// code gets its row here and nowhere else.
struct UpdaterExitCode {
  int code;
  ExitCodeClass tool;
  const char* meaning;  // English: the plan and the documents
  const char* help;     // German, code page 1252: the help box's line
  const char* ended;    // German, code page 1252: the log's last line ("Ende: ...")
};
inline constexpr UpdaterExitCode kUpdaterExitCodes[] = {
    {0, ExitCodeClass::Success, "updated: the copy and every step after it succeeded; the detection value is written",
     "aktualisiert", "aktualisiert"},
    {1, ExitCodeClass::Failure,
     "refused before anything was written (a damaged payload, a path too long, too little space, a file that "
     "cannot be made writable)",
     "abgelehnt, bevor etwas geschrieben wurde", "abgelehnt, nichts geschrieben"},
    {2, ExitCodeClass::Failure, "ended during the copy; the previous version is back",
     "während des Kopierens beendet, die bisherige Version ist wieder da",
     "während des Kopierens abgebrochen, bisherige Version wiederhergestellt"},
    {3, ExitCodeClass::Failure, "finished, but entries were passed over after a Cancel",
     "fertig, aber Einträge nach einem Abbruch übergangen", "fertig, aber Einträge übersprungen"},
    {4, ExitCodeClass::Retry, "Kalmtor or Ostrel still ran after the wait; nothing written",
     "Kalmtor oder Ostrel laufen nach dem Warten noch (erneut versuchen)", "Programme laufen noch, nichts geschrieben"},
    {5, ExitCodeClass::Failure, "administrator rights missing (silent run)", "Administratorrechte fehlen (still)",
     "keine Administratorrechte"},
    {6, ExitCodeClass::Failure, "Windows older than Vista", "Windows zu alt", "Windows zu alt"},
    {7, ExitCodeClass::Failure, "cancelled by the user", "vom Benutzer abgebrochen", "vom Benutzer abgebrochen"},
    {8, ExitCodeClass::Retry, "an undo could not finish; the journal is kept and the next start finishes it",
     "Rücknahme nicht beendet; der nächste Start beendet sie (erneut versuchen)",
     "Wiederherstellung unvollständig, das Journal bleibt"},
    {9, ExitCodeClass::Failure,
     "the files are updated, a step after the copy failed (runtime package, Vireplan setup or its version gate, a "
     "database not restored, the detection value)",
     "Dateien aktualisiert, ein Schritt nach dem Kopieren fehlgeschlagen",
     "Dateien aktualisiert, ein Schritt nach dem Kopieren fehlgeschlagen"},
    {1605, ExitCodeClass::Failure,
     "no installation of the product found (no App Paths entry, or its folder is gone); nothing changed",
     "keine Installation gefunden", "keine Installation gefunden"},
    {1618, ExitCodeClass::Retry, "another Updater is running; nothing changed",
     "ein anderer Updater läuft (erneut versuchen)", "ein anderer Updater läuft bereits"},
    {1625, ExitCodeClass::Failure,
     "a link below the installation folder points elsewhere; nothing of the update written",
     "Verknüpfung (Link) im Installationsverzeichnis, nichts vom Update geschrieben",
     "Verknüpfung im Installationsverzeichnis, nichts vom Update geschrieben"},
    {1639, ExitCodeClass::Failure, "the command line holds an unknown switch or a bad value; nothing changed",
     "Befehlszeile nicht verstanden, nichts geändert", "Befehlszeile nicht verstanden, nichts geändert"},
    {1642, ExitCodeClass::Failure, "a delta update's base does not match the installation; nothing changed",
     "die Basis des Delta-Updates passt nicht zur Installation",
     "Delta-Update passt nicht zur Installation, nichts geschrieben"},
    {3010, ExitCodeClass::Restart,
     "updated; the runtime package asks for a restart; the detection value is written",
     "aktualisiert, Neustart erforderlich", "aktualisiert, Neustart erforderlich"},
};

// The row of `code`; null for a number that is none of the Updater's.
constexpr const UpdaterExitCode* FindUpdaterExitCode(std::uint32_t code) {
  for (const UpdaterExitCode& row : kUpdaterExitCodes)
    if (static_cast<std::uint32_t>(row.code) == code) return &row;
  return nullptr;
}

// "success", "retry", "restart" or "failure".
inline const char* ExitCodeClassName(ExitCodeClass tool) {
  switch (tool) {
    case ExitCodeClass::Success: return "success";
    case ExitCodeClass::Retry: return "retry";
    case ExitCodeClass::Restart: return "restart";
    case ExitCodeClass::Failure: return "failure";
  }
  return "?";
}
