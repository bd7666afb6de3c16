#include "install/PostCopy.h"

#include "core/ErrorReport.h"
#include "core/TextFormat.h"
#include "install/CadInstall.h"
#include "install/ChildProcess.h"
#include "install/InstallPaths.h"
#include "install/StagedProgram.h"
#include "install/UserStart.h"
#include "payload/NameTests.h"

using platform::Platform;

namespace {

// The package's own codes: 1638 says a newer one is already installed,
// 1641 that it started a restart, which /norestart should have prevented.
constexpr std::uint32_t kPackageNewerInstalled = 1638;
constexpr std::uint32_t kPackageRestartRequired = 3010;
constexpr std::uint32_t kPackageRestartStarted = 1641;

AfterCopyOutcome PackageOutcome(std::uint32_t code) {
  if (code == 0 || code == kPackageNewerInstalled) return AfterCopyOutcome::Done;
  if (code == kPackageRestartRequired || code == kPackageRestartStarted) return AfterCopyOutcome::RestartPending;
  return AfterCopyOutcome::StepFailed;
}

}  // namespace

std::optional<std::uint32_t> RuntimePackageEntry(const PayloadContainer& payload) {
  for (std::uint32_t i = 0; i < payload.EntryCount(); ++i)
    if (UpperCased(payload.EntryName(i)) == "VCREDIST_X86.EXE") return i;
  return std::nullopt;
}

AfterCopyOutcome InstallRuntimePackage(Platform& sys, const RunOptions& options, const PayloadContainer& payload) {
  const std::optional<std::uint32_t> entry = RuntimePackageEntry(payload);
  if (!entry) return AfterCopyOutcome::Done;
  const auto showStartFailure = [&sys](platform::Error error) {
    AppMessageBox(sys, platform::BoxPurpose::Error,
                  FormatText("Starten des Process  fehlgeschlagen: 0x%x", static_cast<unsigned>(error)));
    return AfterCopyOutcome::StepFailed;
  };
  // Never the copy in the installation folder: started elevated, a file a
  // user swapped there or a DLL put beside it would run with our rights.
  platform::Error error = platform::kErrorSuccess;
  const std::unique_ptr<StagedProgram> staged =
      StagedProgram::Stage(sys, payload, *entry, "vcredist_x86.exe", error);
  if (!staged) return showStartFailure(error);
  const std::string commandLine =
      "\"" + staged->Path() + (options.silent ? "\" /quiet /norestart" : "\" /passive /norestart");
  const platform::StartResult started =
      sys.launcher.StartProcess(nullptr, commandLine, kChildProcessFlags, staged->Folder());
  if (started.process == platform::kNullHandle) return showStartFailure(started.error);
  // A query that fails would fail again on every later try, so it ends the
  // wait, and the package's result stays unknown: not a success.
  AfterCopyOutcome outcome = AfterCopyOutcome::StepFailed;
  for (;;) {
    std::uint32_t code = 0;
    if (sys.launcher.ExitCode(started.process, code) != platform::kErrorSuccess) break;
    if (code != platform::kStillActive) {
      outcome = PackageOutcome(code);
      break;
    }
    sys.system.Sleep(kRuntimePollMs);
  }
  sys.launcher.CloseProcess(started.process);
  return outcome;
}

void StartMainProgram(Platform& sys, const std::string& mainExe, RunLog& log) {
  // The program upgrades the user's databases and keeps running in the
  // user's session: with the user's rights and profile, not the Updater's.
  const UserStartResult started = StartAsSignedInUser(sys, mainExe, FolderOf(mainExe), log);
  if (started.leftOut) return;
  if (started.process == platform::kNullHandle) {
    AppMessageBox(sys, platform::BoxPurpose::Error, "Starten des Process zum Starten der Vollversion fehlgeschlagen");
    return;
  }
  sys.launcher.CloseProcess(started.process);
}

AfterCopyOutcome RunPostCopyActions(const UpdateDialogState& dlg, const RunOptions& options, Platform& sys,
                            const PayloadContainer& payload, const std::string& mainExe, RunLog& log) {
  if (dlg.m_bCadSetup) {
    const auto setup = static_cast<std::uint32_t>(dlg.m_nCadSetupIndex);
    return InstallCadProduct(dlg, options, sys, payload, setup, log);
  }
  if (dlg.m_bWbkUpdate) return AfterCopyOutcome::Done;
  if (!RuntimePackageEntry(payload)) log.Write("Laufzeitpaket: nicht im Update enthalten, nichts gestartet");
  const AfterCopyOutcome outcome = InstallRuntimePackage(sys, options, payload);
  // Confirmed before the main program starts and upgrades the databases; a
  // silent run's user interface only logs it.
  DlgMessageBox(sys, platform::BoxPurpose::Success,
                "Kopieren der Updatedateien erfolgreich ausgeführt!\nEs werden jetzt noch die Datenbanken upgedatet!",
                "Quenta-Update", platform::kMbSystemModal | platform::kMbIconInformation);
  if (!options.silent)
    StartMainProgram(sys, mainExe, log);
  else
    log.Format("Still: Hauptprogramm %s nicht gestartet, das übernimmt der Benutzer", mainExe.c_str());
  return outcome;
}
