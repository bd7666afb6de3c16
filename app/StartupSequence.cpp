#include "app/StartupSequence.h"

#include <cstdarg>
#include <optional>
#include <string>
#include <vector>

#include "app/AdminGate.h"
#include "core/ErrorReport.h"
#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/ProcessDetection.h"
#include "core/TextFormat.h"
#include "install/DeltaChecks.h"
#include "install/FileOps.h"
#include "install/InstallPaths.h"
#include "install/Preflight.h"
#include "install/StagedProgram.h"
#include "payload/UpdatePlan.h"
#include "undo/Repair.h"
#include "undo/Rollback.h"

using platform::Platform;

namespace {

constexpr const char* kPolicyKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

constexpr const char* kOldWindowsRefusal =
    "Das Betriebssystem XP bzw. Home Server/Server 2003\n"
    "ist von Microsoft© seit dem 8.4.2014 abgekündigt.\n"
    "Wir werden bis spätestens 1.8.2015 den Support einstellen\n"
    "bzw. keine neue Versionen von Kalmtor mehr erstellen!\n"
    "Microsoft© stellt keine neue Entwicklungsumgebung zur Verfügung!\n"
    "Bitte erneuern Sie Ihr Betriebssystem umgehend,\n"
    "damit Sie zukünftige Updates installieren können.\n"
    "Die Installation wird abgebrochen!\n";

// Thrown by every ending of the sequence and caught at its top, which shows
// the refusal built where it happened (when it has a text), records `code`
// and closes the dialog with `dialogResult`.
struct StartupEnd {
  int dialogResult;
  ExitCode code;
  Failure refusal;
};

// The start-up's clock while the repair waits on the window's own thread:
// each pause lets the window handle its messages (it paints, the user may
// close it), as the worker's wait leaves the thread free for them; a close
// meanwhile ends the start-up at once, before anything is put back.
class PausesHandlingMessages : public platform::System {
 public:
  PausesHandlingMessages(platform::System& system, platform::UserInterface& ui, const RunState& run)
      : system_(system), ui_(ui), run_(run) {}

  void Sleep(std::uint32_t milliseconds) override {
    ui_.WaitHandlingMessages(milliseconds);
    if (run_.CurrentPhase() == RunState::Phase::ClosedByUser)
      throw StartupEnd{platform::kIdCancel, ExitCode::kCancelled, {}};
  }
  bool GetVersion(platform::OsVersion& version) override { return system_.GetVersion(version); }
  std::string SystemErrorText(platform::Error code) override { return system_.SystemErrorText(code); }
  bool IsWindowsAtLeast(std::uint32_t major, std::uint32_t minor, std::uint32_t servicePack) override {
    return system_.IsWindowsAtLeast(major, minor, servicePack);
  }
  std::uint32_t TickCount() override { return system_.TickCount(); }
  std::string CommandLine() override { return system_.CommandLine(); }
  platform::LocalTime LocalTimeNow() override { return system_.LocalTimeNow(); }
  std::uint32_t EnvironmentVariable(const char* name, char* buffer, std::uint32_t size) override {
    return system_.EnvironmentVariable(name, buffer, size);
  }
  platform::Error CommonAppDataFolder(std::string& folder) override { return system_.CommonAppDataFolder(folder); }
  platform::MutexResult TakeMutex(const std::string& name) override { return system_.TakeMutex(name); }
  platform::MutexResult TakeAdminMutex(const std::string& namespaceName, const std::string& mutexName) override {
    return system_.TakeAdminMutex(namespaceName, mutexName);
  }
  std::string WindowsFolder() override { return system_.WindowsFolder(); }

 private:
  platform::System& system_;
  platform::UserInterface& ui_;
  const RunState& run_;
};

class StartupSequence {
 public:
  StartupSequence(UpdateDialogState& dlg, Platform& sys, const OpenedPayload& payload, RunState& run, RunLog& log,
                  PayloadCheck* check, SingleUpdater* single, const RunOptions* options)
      : dlg_(dlg), sys_(sys), payload_(payload), run_(run), log_(log), check_(check), single_(single),
        options_(options ? *options : RunOptions{}), plan_(PlanUpdate(payload.container)) {}

  // The run's exit code first, then the close: the dialog's close handler
  // then finds the run ended and does not take it for the user's cancel.
  bool Run(const std::function<bool()>& startWorker) {
    try {
      return RunSteps(startWorker);
    } catch (const StartupEnd& ending) {
      if (!ending.refusal.text.empty()) ShowFailure(sys_, ending.refusal);
      run_.EndStartup(ending.code);
      sys_.ui.CloseDialog(ending.dialogResult);
      return false;
    }
  }

 private:
  bool RunSteps(const std::function<bool()>& startWorker) {
    FindInstallation();
    ReadMainProgramVersion();
    if (dlg_.m_bCheckAdmin == 1 && !PassAdminGate()) return false;
    RepairInterruptedRun();
    CheckPayloadBeforeWriting();
    CreateFolderNoted("PROJEKTE");
    ProbeMarkerFile();
    ScanSmallPayload();
    SetTitle();
    platform::OsVersion version;
    if (sys_.system.GetVersion(version)) {
      CheckWindowsVersion();
      if (!processListSetUp_) SetUpProcessList(dlg_, sys_, version.platformId, version.major);
    }
    // Without a version no listing method is chosen and the wait finds
    // nothing running; m_bNoProcessList stays 0, so the copy still makes
    // sure the main program is not in use before it writes.
    EnableLinkedConnections();
    CreateOptionalFolders();
    PrepareDin18599();
    CheckFreeSpace();
    CheckMainProgramReplaceable();
    ConfirmNetworkWarning();
    LogPlan();
    Start(startWorker);
    return true;
  }

  [[noreturn]] void End(int dialogResult, ExitCode code, const Failure& refusal = {}) {
    throw StartupEnd{dialogResult, code, refusal};
  }

  // A start-up refusal: the error text from `format` and its arguments
  // (printf) in the application box, then the OK handling.
  [[noreturn]] void Refuse(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(format, args);
    va_end(args);
    End(platform::kIdOk, ExitCode::kRefused, {text, Failure::Box::Application, platform::BoxPurpose::Refusal});
  }

  // Deployments reach machines without the product: a code of its own, and
  // the key that was looked at, for support.
  // An entry an uninstall left behind names a folder that is gone: that is
  // no installation either, and nothing may be created there.
  void FindInstallation() {
    const std::optional<std::string> installDir = LookUpInstallDir(sys_);
    if (!installDir) {
      log_.Format("Keine Installation: HKLM\\%s, Wert \"PATH\" fehlt oder ist unbrauchbar", kAppPathsKey);
      EndNotInstalled();
    }
    if (!InstallDirExists(sys_, *installDir)) {
      log_.Format("Keine Installation: HKLM\\%s nennt %s, den Ordner gibt es nicht (Eintrag einer deinstallierten "
                  "Installation?)",
                  kAppPathsKey, installDir->c_str());
      EndNotInstalled();
    }
    dir_ = *installDir;
    dlg_.m_strInstallDir = dir_;
    paths_ = MakeInstallPaths(dir_);
    log_.Format("Installationsverzeichnis: %s", dir_.c_str());
  }

  [[noreturn]] void EndNotInstalled() {
    End(platform::kIdOk, ExitCode::kNoInstallation,
        {kNoInstallationText, Failure::Box::Application, platform::BoxPurpose::Refusal});
  }

  // Any failure leaves the version at 0 and is not reported.
  void ReadMainProgramVersion() {
    platform::FixedVersion version;
    mainVersion_.reset();
    if (sys_.versions.FileVersion(dir_ + "bin\\Kalmtor.exe", version) == platform::kErrorSuccess) {
      dlg_.m_dwMainFileVersionMS = version.fileVersionMS;
      mainVersion_ = version;
    }
    log_.Format("Installiertes Hauptprogramm: Version %u.%u", static_cast<unsigned>(dlg_.m_dwMainFileVersionMS >> 16),
                static_cast<unsigned>(dlg_.m_dwMainFileVersionMS & 0xFFFF));
  }

  bool PassAdminGate() {
    if (RunAdminGate(sys_, run_, single_)) return true;
    if (run_.EndCode() != ExitCode::kCancelled)
      log_.Format("Unter den eingegebenen Anmeldedaten neu gestartet: dieser Updater endete mit Exit-Code %d",
                  ProcessExitCode(run_.EndCode()));
    return false;
  }

  // A run that did not end (killed, a power loss, an undo that could not
  // finish) is put right, once no product program runs, before anything
  // else is asked or checked, so whatever the user decides next, the
  // installation is whole. A wait that gives up leaves it for a later start.
  void RepairInterruptedRun() {
    // A setup's copy left by a stop is no part of the installation.
    StagedProgram::RemoveLeftOver(sys_, log_);
    switch (::RepairInterruptedRun(sys_, dir_, log_, {}, [this] { return WaitBeforeUndo(); })) {
      case RepairOutcome::Waiting: End(platform::kIdOk, ExitCode::kProgramsRunning);
      case RepairOutcome::NothingFound:
      case RepairOutcome::Refused:
      case RepairOutcome::CutShort:
      case RepairOutcome::Finished:
        return;
      case RepairOutcome::Restored:
        AppMessageBox(sys_, platform::BoxPurpose::Notice, std::string("Ein Update wurde unterbrochen.\n") + kRestoredText,
                      platform::kMbOk | platform::kMbIconInformation);
        // The version read before may have been that of a file half put back.
        dlg_.m_dwMainFileVersionMS = 0;
        ReadMainProgramVersion();
        return;
      case RepairOutcome::Incomplete:
        AppMessageBox(sys_, platform::BoxPurpose::Error, kUndoIncompleteText, platform::kMbOk | platform::kMbIconError);
        End(platform::kIdOk, ExitCode::kUndoIncomplete);
    }
  }

  // The undo waits for running product programs as the update does (the
  // notice; a silent run's /WAIT): a program started meanwhile holds the
  // files it would put back. When a silent wait gives up, the undo still
  // puts back what no program holds (often all of it: a program running
  // from elsewhere, or one the killed run had not reached); a file still
  // held keeps the journal for the next start, and the run ends with 4.
  bool WaitBeforeUndo() {
    platform::OsVersion version;
    if (!processListSetUp_ && sys_.system.GetVersion(version)) {
      SetUpProcessList(dlg_, sys_, version.platformId, version.major);
      processListSetUp_ = true;
    }
    // Silent, there is no window; else the pauses keep it alive.
    PausesHandlingMessages pauses(sys_.system, sys_.ui, run_);
    platform::Platform forWait{sys_.files,  sys_.registry, sys_.modules,  sys_.processes, pauses,
                               sys_.ui,     sys_.security, sys_.launcher, sys_.versions};
    if (WaitForProductPrograms(dlg_, options_, options_.silent ? sys_ : forWait, log_)) return true;
    log_.Write("Wiederherstellung trotz laufender Programme: was sie nicht halten, wird zurückgelegt");
    return false;
  }

  // A refusal before any file is written, in the error box.
  [[noreturn]] void RefuseInErrorBox(const std::string& refusal, ExitCode code = ExitCode::kRefused) {
    End(platform::kIdOk, code, {refusal, Failure::Box::Error, platform::BoxPurpose::Refusal});
  }

  // A broken or damaged payload or a path Windows cannot take is refused
  // before the first folder is created.
  void CheckPayloadBeforeWriting() {
    std::string refusal = payload_.refusal;
    if (refusal.empty()) refusal = check_ ? check_->Refusal() : CheckPayloadData(payload_);
    if (refusal.empty()) refusal = CheckPathLimits(paths_, payload_.container);
    if (!refusal.empty()) RefuseInErrorBox(refusal);
    CheckDeltaBase();
  }

  // A delta update was made against one base release: anything else
  // installed is refused with its own exit code before the first change.
  void CheckDeltaBase() {
    if (!payload_.container.IsDelta()) return;
    log_.Format("Delta-Update zur Version %s", DeltaVersionText(payload_.container.BaseVersion()).c_str());
    // The bases stay open for the worker, which reads them through these
    // handles; the small results made from them wait for it checked.
    dlg_.m_pHeldBases = std::make_shared<KeptFiles>();
    dlg_.m_pCheckedResults = std::make_shared<CheckedResults>();
    const std::string refusal =
        ::CheckDeltaBase(sys_, MakeInstallPaths(dir_), payload_.container, dlg_.m_pHeldBases.get(),
                         mainVersion_ ? &*mainVersion_ : nullptr, dlg_.m_pCheckedResults.get());
    if (refusal.empty()) return;
    dlg_.m_pHeldBases.reset();
    dlg_.m_pCheckedResults.reset();
    RefuseInErrorBox(refusal, ExitCode::kDeltaBaseMismatch);
  }

  // Counted once the skip flags are as the copy will find them, so the
  // estimate leaves out exactly the entries the copy leaves out.
  void CheckFreeSpace() {
    const std::string refusal = ::CheckFreeSpace(sys_, paths_, payload_.container);
    if (!refusal.empty()) RefuseInErrorBox(refusal);
  }

  void ProbeMarkerFile() {
    if (sys_.files.Open(dir_ + "Bin\\" + "WBKUPDATE", 0, 0, platform::kOpenExisting).file) dlg_.m_bWbkUpdate = 1;
  }

  // The kind of update follows from the entry names (UpdatePlan); a
  // catalogue payload also needs its folder.
  void ScanSmallPayload() {
    if (plan_.catalogue) {
      dlg_.m_bCatalogPayload = 1;
      const std::string folder = dir_ + "WBKatalog";
      const platform::Error error = CreateFolderNoted("WBKatalog");
      if (error != platform::kErrorSuccess && error != platform::kErrorAlreadyExists)
        Refuse("Keine Erlaubnis das Verzeichnis\n%s\nanzulegen! Fehlernummer: %d\nInstallation wird abgebrochen!",
               folder.c_str(), static_cast<int>(error));
    }
    if (plan_.cadSetup) {
      dlg_.m_bCadSetup = 1;
      dlg_.m_nCadSetupIndex = static_cast<std::int32_t>(plan_.cadSetupIndex);
      dlg_.m_nCadVersion = plan_.cadVersion;
      dlg_.m_bCad32Bit = plan_.cad32Bit ? 1 : 0;
    }
  }

  void SetTitle() {
    sys_.ui.SetDialogCaption(sys_.ui.DialogCaption() + (dlg_.m_bCadSetup ? "Vireplan" : "Kalmtor"));
  }

  void CheckWindowsVersion() {
    if (sys_.system.IsWindowsAtLeast(6, 0, 0)) return;
    DlgMessageBox(sys_, platform::BoxPurpose::Refusal, kOldWindowsRefusal,
                  "keine Betriebssystem Unterstützung mehr möglich!", platform::kMbOk | platform::kMbIconExclamation);
    End(platform::kIdCancel, ExitCode::kWindowsTooOld);
  }

  // Lets programs started elevated see the user's network drives; nothing
  // is reported when it cannot be written.
  void EnableLinkedConnections() {
    const std::uint32_t access = platform::kKeyRead | platform::kKeyWrite;
    platform::KeyResult key = sys_.registry.OpenKey(platform::kLocalMachine, kPolicyKey, access);
    if (!key.key) key = sys_.registry.CreateKey(platform::kLocalMachine, kPolicyKey, access);
    if (!key.key) return;
    const std::uint32_t one = 1;
    if (key.key->SetValue("EnableLinkedConnections", platform::kRegDword, &one, sizeof one) == platform::kErrorSuccess)
      key.key->Flush();
  }

  // Creates the folder below the installation; one that was not there is
  // noted, so that an update that fails removes it again.
  platform::Error CreateFolderNoted(const char* relative) {
    const platform::Error error = sys_.files.CreateFolder(dir_ + relative);
    if (error == platform::kErrorSuccess) dlg_.m_astrCreatedFolders.emplace_back(relative);
    return error;
  }

  bool CreatedOrExists(const char* relative) {
    const platform::Error error = CreateFolderNoted(relative);
    return error == platform::kErrorSuccess || error == platform::kErrorAlreadyExists;
  }

  void CreateOptionalFolders() {
    if (!CreatedOrExists("Dokumente")) g_bSkipDokumente = 1;
    if (!CreatedOrExists("Fotoaufmass")) g_bSkipFotoaufmass = 1;
  }

  void PrepareDin18599() {
    if (plan_.din18599) g_bSkipDin18599 = 0;
    if (g_bSkipDin18599 == 0 && !CreatedOrExists("bin\\DIN18599")) g_bSkipDin18599 = 1;
  }

  void CheckMainProgramReplaceable() {
    const std::string& mainProgram = paths_.mainExe;
    if (MakeWritable(sys_, mainProgram) || dlg_.m_bCatalogPayload) return;
    Refuse("Keine Berechtigung die Datei %s zu ersetzen, da schreibgeschützt!\n"
           "Ihre Benutzerechte reichen nicht aus, um den Schreibschutz aufzuheben! ",
           mainProgram.c_str());
  }

  void ConfirmNetworkWarning() {
    if (!dlg_.IsFullUpdate()) return;
    if (sys_.ui.RunNetworkWarning() != platform::kIdOk) End(platform::kIdOk, ExitCode::kCancelled);
  }

  const char* ProcessListing() const {
    if (dlg_.m_bNoProcessList) return "keine";
    if (dlg_.m_hProcessLib == 0) return "nicht eingerichtet";
    return dlg_.m_bUsePsapi ? "PSAPI" : "Toolhelp";
  }

  // What the worker will do, as the packer's plan says it, and the flags
  // the steps above set.
  void LogPlan() {
    log_.Format("Update: %s, %u Einträge, %u Bytes", UpdateKindName(plan_.kind),
                static_cast<unsigned>(payload_.container.EntryCount()),
                static_cast<unsigned>(payload_.container.TotalSize()));
    log_.Format("Startwerte: Katalog %d, WBKUPDATE %d, CAD %d (Version %d, 32 Bit %d, Eintrag %d), DIN 18599 "
                "gewünscht %d, überspringen: Dokumente %d, Fotoaufmass %d, DIN 18599 %d; Prozessliste %s",
                dlg_.m_bCatalogPayload, dlg_.m_bWbkUpdate, dlg_.m_bCadSetup, dlg_.m_nCadVersion, dlg_.m_bCad32Bit,
                dlg_.m_nCadSetupIndex, plan_.din18599 ? 1 : 0, g_bSkipDokumente, g_bSkipFotoaufmass, g_bSkipDin18599,
                ProcessListing());
    std::string created;
    for (const std::string& folder : dlg_.m_astrCreatedFolders) created += (created.empty() ? "" : ", ") + folder;
    if (!created.empty()) log_.Format("Neu angelegt: %s", created.c_str());
  }

  void Start(const std::function<bool()>& startWorker) {
    if (startWorker()) return;
    DlgMessageBox(sys_, platform::BoxPurpose::Refusal, "Cannot init Startthread", nullptr, platform::kMbOk);
    End(platform::kIdOk, ExitCode::kRefused);
  }

  UpdateDialogState& dlg_;
  Platform& sys_;
  const OpenedPayload& payload_;
  RunState& run_;
  RunLog& log_;
  PayloadCheck* check_;
  SingleUpdater* single_;
  const RunOptions options_;
  bool processListSetUp_ = false;
  const UpdatePlan plan_;
  std::string dir_;
  InstallPaths paths_;  // below dir_
  std::optional<platform::FixedVersion> mainVersion_;  // the main program's, as last read
};

}  // namespace

bool RunStartupSequence(UpdateDialogState& dlg, Platform& sys, const OpenedPayload& payload, RunState& run,
                        RunLog& log, const std::function<bool()>& startWorker, PayloadCheck* check,
                        SingleUpdater* single, const RunOptions* options) {
  return StartupSequence(dlg, sys, payload, run, log, check, single, options).Run(startWorker);
}
