#include "install/CadInstall.h"

#include "core/ErrorReport.h"
#include "core/SystemFolders.h"
#include "core/TextFormat.h"
#include "install/ChildProcess.h"
#include "install/FileOps.h"
#include "install/InstallPaths.h"
#include "install/StagedProgram.h"
#include "install/UserStart.h"
#include "undo/CadDatabases.h"
#include "undo/Journal.h"
#include "undo/PlainFolders.h"
#include "undo/Safekeeping.h"

using platform::Platform;

namespace {

constexpr std::uint16_t kBuildWithoutQuestion = 987;
constexpr std::uint16_t kInstalledBuildAbove = 1000;

// The names that depend on the major version.
struct CadNames {
  const char* folderBeside;        // beside the main product (32-bit setup)
  const char* programFilesFolder;  // below the 64-bit program files folder
  const char* programPathName;     // the installed program below the CAD folder
  const char* programFile;         // started once after the setup
};

constexpr CadNames kVersion3Names{"Vireplan3", "\\Kelvara GmbH\\Vireplan3", "Vireplan3.Exe", "Vireplan3.exe"};
constexpr CadNames kVersion4Names{"Vireplan4", "\\Kelvara GmbH\\Vireplan4", "Vireplan.Exe", "Vireplan.exe"};

const CadNames& NamesOf(int version) { return version == 3 ? kVersion3Names : kVersion4Names; }

std::string VersionText(std::uint32_t ms, std::uint32_t ls) {
  return FormatText("%d.%d.%d.%d", static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF),
                    static_cast<int>(ls >> 16), static_cast<int>(ls & 0xFFFF));
}

// Starts the setup from a copy written afresh from the payload into a
// folder only administrators can write, never the one in the installation
// folder, and waits for its end. False when it could not be started.
bool RunStagedSetup(Platform& sys, const PayloadContainer& payload, std::uint32_t setupIndex,
                    const std::string& arguments, RunLog& log) {
  const std::string name(payload.EntryName(setupIndex));
  platform::Error error = platform::kErrorSuccess;
  const std::unique_ptr<StagedProgram> staged =
      StagedProgram::Stage(sys, payload, setupIndex, name.substr(name.find_last_of("\\/") + 1), error);
  if (!staged) {
    log.Format("Setup nicht aus dem Update bereitzustellen (Fehler %u): %s", static_cast<unsigned>(error), name.c_str());
    return false;
  }
  const platform::StartResult started = sys.launcher.StartProcess(nullptr, "\"" + staged->Path() + "\"" + arguments,
                                                                  kChildProcessFlags, staged->Folder());
  if (started.process == platform::kNullHandle) return false;
  sys.launcher.WaitForProcess(started.process);
  sys.launcher.CloseProcess(started.process);
  return true;
}

// The first start registers the installed program for the user who works
// with it, so it runs as that user and is waited for. False when it could
// not be started; left out (true) where no desktop user is there.
bool RunFirstStart(Platform& sys, const std::string& program, const std::string& folder, RunLog& log) {
  const UserStartResult started = StartAsSignedInUser(sys, program, folder, log);
  if (started.leftOut) return true;
  if (started.process == platform::kNullHandle) return false;
  sys.launcher.WaitForProcess(started.process);
  sys.launcher.CloseProcess(started.process);
  return true;
}

// A silent run replaces an installed Vireplan only when asked to or when
// the Updater's whole version, all four numbers as one, is higher: no
// comparison of halves, which would let an older release replace a newer.
bool SilentCadDecision(Platform& sys, const std::string& installedProgram, const RunOptions& options, RunLog& log) {
  platform::FixedVersion installed;
  if (sys.versions.FileVersion(installedProgram, installed) != platform::kErrorSuccess) {
    log.Format("Vireplan (still): keine installierte Version unter %s, Setup läuft", installedProgram.c_str());
    return true;
  }
  const std::string installedText = VersionText(installed.fileVersionMS, installed.fileVersionLS);
  platform::FixedVersion own;
  const bool ownKnown = sys.versions.OwnVersion(own) == platform::kErrorSuccess;
  const std::string ownText = ownKnown ? VersionText(own.fileVersionMS, own.fileVersionLS) : std::string("?");
  const auto whole = [](const platform::FixedVersion& v) {
    return (static_cast<std::uint64_t>(v.fileVersionMS) << 32) | v.fileVersionLS;
  };
  const char* decision = "behalten: eigene Version nicht höher, kein /CADREPLACE";
  bool replace = false;
  if (ownKnown && whole(own) > whole(installed)) {
    decision = "ersetzen: eigene Version höher";
    replace = true;
  } else if (options.cadReplace) {
    decision = "ersetzen: /CADREPLACE";
    replace = true;
  }
  log.Format("Vireplan (still): installiert %s, Update %s, %s", installedText.c_str(), ownText.c_str(), decision);
  return replace;
}

void ShowSaveError(Platform& sys, const std::string& database, platform::Error error) {
  const std::string reason = GetSystemErrorText(sys, error);
  AppMessageBox(sys, platform::BoxPurpose::Error,
                FormatText("Fehler beim Retten der Databank %s!\nFehlergrund:%s", database.c_str(), reason.c_str()));
}

bool Restore(Platform& sys, const std::string& backup, const std::string& database, const char* databaseName,
             RunLog& log) {
  const platform::Error error = PutCadDatabaseBack(sys, backup, database, log);
  if (error == platform::kErrorSuccess) return true;
  const std::string reason = GetSystemErrorText(sys, error);
  AppMessageBox(sys, platform::BoxPurpose::Error,
                FormatText("Fehler beim Ersetzen der Databank %s!\nFehlergrund:%s", databaseName, reason.c_str()));
  return false;
}

// The last part of a path.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

// Written before the databases are moved; a journal that cannot be written
// leaves the installation to go on as before, without the repair.
bool JournalCadBackup(Safekeeping& keeper, int version, const CadDatabases& databases, Journal& journal,
                      RunLog& log) {
  JournalStep step;
  step.kind = JournalStep::Kind::CadBackup;
  step.cadVersion = version;
  step.path = databases.userBackupName;
  step.mainBackup = databases.mainBackupName;
  journal.steps.push_back(step);
  journal.complete = true;
  const platform::Error error = keeper.Write(journal);
  if (error != platform::kErrorSuccess)
    log.Format("Journal der Datenbanksicherung nicht zu schreiben (Fehler %u)", static_cast<unsigned>(error));
  return error == platform::kErrorSuccess;
}

// The setup may still be closing its own file when its process has ended:
// a few short pauses, then the failure is shown instead of trying for ever.
void DeleteSetup(Platform& sys, const std::string& setupPath) {
  for (int attempt = 1; attempt < kSetupDeleteTries; ++attempt) {
    if (TryRemoveFile(sys, setupPath)) return;
    sys.system.Sleep(kSetupDeletePauseMs);
  }
  RemoveFileOrReport(sys, setupPath);
}

// What the replacement of an installed Vireplan works with.
struct CadReplacement {
  Platform& sys;
  const RunOptions& options;
  const PayloadContainer& payload;
  std::uint32_t setupIndex;
  RunLog& log;
  int version;
  bool setup32Bit;
  std::string cadFolder;
};

// Both databases go to their backup names, the journal naming them first,
// so a run killed before they are back is put right by the next start. A
// journal that cannot be written leaves the installation to go on as
// before, without the repair (`journalled` false). The main database is
// saved only along with the user database (`saved`). False when a move
// failed (shown).
bool SaveDatabases(const CadReplacement& cad, Safekeeping& keeper, const CadDatabases& databases, Journal& journal,
                   bool& saved, bool& journalled) {
  std::uint32_t attributes = 0;
  saved = cad.sys.files.GetAttributes(databases.UserDatabase(), attributes) == platform::kErrorSuccess;
  journalled = saved && JournalCadBackup(keeper, cad.version, databases, journal, cad.log);
  keeper.Close();
  if (!saved) return true;
  bool moved = true;
  if (const platform::Error error = MoveDatabaseAside(cad.sys, databases.UserDatabase(), databases.UserBackup())) {
    ShowSaveError(cad.sys, databases.UserDatabase(), error);
    moved = false;
  }
  if (const platform::Error error = MoveDatabaseAside(cad.sys, databases.MainDatabase(), databases.MainBackup())) {
    ShowSaveError(cad.sys, databases.MainDatabase(), error);
    moved = false;
  }
  return moved;
}

// The setup, then the first start, which registers the freshly installed
// program; it waits until someone closes it, and nobody is there in a
// silent run. False when either could not be started (shown).
bool RunSetupAndFirstStart(const CadReplacement& cad, const std::string& dataFolder) {
  bool started = true;
  const std::string setupArguments =
      FormatText(" DATAPATH=\"%s\" /DIR=\"%s\" /SILENT", dataFolder.c_str(), cad.cadFolder.c_str());
  if (!RunStagedSetup(cad.sys, cad.payload, cad.setupIndex, setupArguments, cad.log)) {
    AppMessageBox(cad.sys, platform::BoxPurpose::Error,
                  "Starten des Process zum Installieren des Vireplan-Produktes fehlgeschlagen");
    started = false;
  }
  if (cad.options.silent) {
    cad.log.Write("Erster Start von Vireplan übersprungen: er bleibt dem Benutzer überlassen");
  } else if (!RunFirstStart(cad.sys, cad.cadFolder + "\\" + NamesOf(cad.version).programFile, cad.cadFolder,
                            cad.log)) {
    AppMessageBox(cad.sys, platform::BoxPurpose::Error,
                  "Starten des Process zum Registrieren des Vireplan-Produktes fehlgeschlagen");
    started = false;
  }
  return started;
}

// The dated names, numbered (`_2`, `_3` ...) while either is taken: a name
// left by a run in the same second would make the move fail, and the
// restore would then bring that older backup back over the user's data.
CadBackupNames FreeCadBackupNames(platform::FileSystem& files, const std::string& dataFolder,
                                  const platform::LocalTime& time) {
  const CadBackupNames dated = MakeCadBackupNames(dataFolder, time);
  const auto taken = [&files](const std::string& path) {
    std::uint32_t attributes = 0;
    return files.GetAttributes(path, attributes) == platform::kErrorSuccess;
  };
  CadBackupNames names = dated;
  for (int number = 2; number <= 99 && (taken(names.user) || taken(names.main)); ++number)
    names = {FormatText("%s_%d", dated.user.c_str(), number), FormatText("%s_%d", dated.main.c_str(), number)};
  return names;
}

// The databases saved, the setup and the first start run, the databases
// put back. False when a step failed (each failure shown).
bool ReplaceCadProduct(const CadReplacement& cad, const std::string& installDir) {
  const std::string dataFolder = CadDataFolder(cad.sys, cad.version);
  const CadBackupNames backups = FreeCadBackupNames(cad.sys.files, dataFolder, cad.sys.system.LocalTimeNow());
  const CadDatabases databases{dataFolder, NameOf(backups.user), NameOf(backups.main)};
  // Users may make the data folder: reached through a link, neither the
  // databases nor the setup's data go there.
  PlainFolders folders(cad.sys.files, LinksAllowedByAdministrator(cad.sys));
  if (const std::string refusal = HoldCadDataFolders(folders, databases); !refusal.empty()) {
    cad.log.Format("Vireplan nicht installiert: %s", refusal.c_str());
    AppMessageBox(cad.sys, platform::BoxPurpose::Error,
                  FormatText("Das Datenverzeichnis von Vireplan ist eine Verknüpfung (Link) auf einen anderen "
                             "Ort:\n%s\nVireplan wird nicht installiert.",
                             refusal.c_str()));
    return false;
  }
  Safekeeping keeper(cad.sys, installDir, folders, cad.log);
  Journal journal;
  bool saved = false;
  bool journalled = false;
  bool stepsDone = SaveDatabases(cad, keeper, databases, journal, saved, journalled);
  if (!RunSetupAndFirstStart(cad, dataFolder)) stepsDone = false;
  bool restored = true;
  if (saved) {
    if (!Restore(cad.sys, databases.UserBackup(), databases.UserDatabase(), "User.sqlite", cad.log)) restored = false;
    if (!Restore(cad.sys, databases.MainBackup(), databases.MainDatabase(), "DB_main.sqlite", cad.log)) restored = false;
  }
  // A database left in its backup name keeps the journal: the next start puts it back.
  if (journalled && restored) keeper.Discard(journal);
  return stepsDone && restored;
}

}  // namespace

CadBackupNames MakeCadBackupNames(const std::string& dataFolder, const platform::LocalTime& time) {
  const char* folder = dataFolder.c_str();
  return {FormatText("%s\\Database\\User%04d.%02d.%02d_%02d.%02d.%02d", folder, time.year, time.day, time.month,
                     time.hour, time.minute, time.second),
          FormatText("%s\\DB_main%04d.%02d.%02d_%02d.%02d.%02d", folder, time.year, time.day, time.month, time.hour,
                     time.minute, time.second)};
}

std::string CadFolder(Platform& sys, const std::string& installDir, int version, bool setup32Bit) {
  const CadNames& names = NamesOf(version);
  if (setup32Bit) {
    // The main product's folder name may have any length: its parent is
    // what lies before the last backslash but one.
    std::string parent = installDir;
    while (!parent.empty() && parent.back() == '\\') parent.pop_back();
    const auto slash = parent.rfind('\\');
    parent = slash == std::string::npos ? installDir : parent.substr(0, slash + 1);
    return parent + names.folderBeside;
  }
  return ProgramFiles64Folder(sys) + names.programFilesFolder;
}

bool ConfirmCadReplacement(Platform& sys, const std::string& installedProgram) {
  platform::FixedVersion installed;
  if (sys.versions.FileVersion(installedProgram, installed) != platform::kErrorSuccess) return true;
  platform::FixedVersion own;
  if (sys.versions.OwnVersion(own) != platform::kErrorSuccess) return true;

  // Each half on its own: an own version lower in its first half but higher
  // in its second also installs without asking.
  if (own.fileVersionMS > installed.fileVersionMS) return true;
  if (own.fileVersionLS > installed.fileVersionLS) return true;

  const std::string installedText = VersionText(installed.fileVersionMS, installed.fileVersionLS);
  const std::string ownText = VersionText(own.fileVersionMS, own.fileVersionLS);
  const std::string question = FormatText("Möchten Sie die installierte Vireplan-Version %s\ndurch die Version %s ersetzen?",
                                          installedText.c_str(), ownText.c_str());
  if ((own.fileVersionLS >> 16) == kBuildWithoutQuestion && (installed.fileVersionLS >> 16) > kInstalledBuildAbove)
    return true;
  return DlgMessageBox(sys, platform::BoxPurpose::CadQuestion, question, "Vireplan(3) Installation",
                       platform::kMbYesNo) == platform::kIdYes;
}

AfterCopyOutcome InstallCadProduct(const UpdateDialogState& dlg, const RunOptions& options, Platform& sys,
                           const PayloadContainer& payload, std::uint32_t setupIndex, RunLog& log) {
  if (dlg.m_dwMainFileVersionMS < kMinMainVersionMS) {
    AppMessageBox(sys, platform::BoxPurpose::Refusal,
                  FormatText("Diese Vireplan Version benötigt mindestens Quenta Wärme & Dampf ab der Version "
                             "%d.%d!\n Installation wird abgebrochen.",
                             static_cast<int>(kMinMainVersionMS >> 16), static_cast<int>(kMinMainVersionMS & 0xFFFF)));
    return AfterCopyOutcome::StepFailed;
  }
  const std::string& installDir = dlg.m_strInstallDir;
  const int version = dlg.m_nCadVersion;
  if (version != 3 && version != 4) {
    EndWorker(sys, -1,
              {"Falsche Vireplanversion muss 3 oder 4 sein", Failure::Box::Application, platform::BoxPurpose::Refusal});
  }
  const bool setup32Bit = dlg.m_bCad32Bit != 0;
  const CadReplacement cad{sys, options, payload, setupIndex, log, version, setup32Bit,
                           CadFolder(sys, installDir, version, setup32Bit)};
  const std::string setupPath = installDir + std::string(payload.EntryName(setupIndex));
  const std::string installedProgram = cad.cadFolder + "\\" + NamesOf(version).programPathName;

  const bool replace = options.silent ? SilentCadDecision(sys, installedProgram, options, log)
                                      : ConfirmCadReplacement(sys, installedProgram);
  const bool stepsDone = !replace || ReplaceCadProduct(cad, installDir);
  DeleteSetup(sys, setupPath);
  return stepsDone ? AfterCopyOutcome::Done : AfterCopyOutcome::StepFailed;
}
