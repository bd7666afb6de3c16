#include "install/PostCopy.h"

#include "core/ErrorReport.h"
#include "core/InstallDir.h"
#include "core/TextFormat.h"
#include "install/CadInstall.h"
#include "install/InstallPaths.h"
#include "payload/NameTests.h"

using platform::Platform;

namespace {

// The package's own codes: 1638 says a newer one is already installed,
// 1641 that it started a restart, which /norestart should have prevented.
constexpr std::uint32_t kPackageNewerInstalled = 1638;
constexpr std::uint32_t kPackageRestartRequired = 3010;
constexpr std::uint32_t kPackageRestartStarted = 1641;

// The payload's own package is at its top: a copy in a subfolder is not it.
bool CarriesRuntimePackage(const PayloadContainer& payload) {
  for (std::uint32_t i = 0; i < payload.EntryCount(); ++i)
    if (UpperCased(payload.EntryName(i)) == "VCREDIST_X86.EXE") return true;
  return false;
}

ExitCode PackageOutcome(std::uint32_t code) {
  if (code == 0 || code == kPackageNewerInstalled) return ExitCode::kUpdated;
  if (code == kPackageRestartRequired || code == kPackageRestartStarted) return ExitCode::kRestartRequired;
  return ExitCode::kStepAfterCopyFailed;
}

}  // namespace

ExitCode InstallRuntimePackage(Platform& sys, const RunOptions& options) {
  const std::optional<std::string> installDir = LookUpInstallDir(sys);
  if (!installDir) return ExitCode::kStepAfterCopyFailed;
  const std::string package = *installDir + "vcredist_x86.exe";
  const std::string commandLine = "\"" + package + (options.silent ? "\" /quiet /norestart" : "\" /passive /norestart");
  const platform::StartResult started =
      sys.launcher.StartProcess(nullptr, commandLine, kChildProcessFlags, FolderOf(package));
  if (started.process == platform::kNullHandle) {
    AppMessageBox(sys, FormatText("Starten des Process  fehlgeschlagen: 0x%x", static_cast<unsigned>(started.error)));
    return ExitCode::kStepAfterCopyFailed;
  }
  // A query that fails would fail again on every later try, so it ends the
  // wait, and the package's result stays unknown: not a success.
  ExitCode outcome = ExitCode::kStepAfterCopyFailed;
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

void StartMainProgram(Platform& sys, const std::string& mainExe) {
  const platform::StartResult started =
      sys.launcher.StartProcess(mainExe.c_str(), "", kChildProcessFlags, FolderOf(mainExe));
  if (started.process == platform::kNullHandle) {
    AppMessageBox(sys, "Starten des Process zum Starten der Vollversion fehlgeschlagen");
    return;
  }
  sys.launcher.CloseProcess(started.process);
}

ExitCode RunPostCopyActions(const UpdateDialogState& dlg, Platform& sys, const PayloadContainer& payload,
                            const std::string& mainExe, RunLog& log) {
  if (dlg.m_bCadSetup)
    return InstallCadProduct(dlg, sys,
                             std::string(payload.EntryName(static_cast<std::uint32_t>(dlg.m_nCadSetupIndex))), log);
  if (dlg.m_bWbkUpdate) return ExitCode::kUpdated;
  ExitCode outcome = InstallRuntimePackage(sys, dlg.m_options);
  // A package this update does not carry is no step of it (a catalogue
  // update, say): its start is tried as ever, but cannot fail the run.
  if (!CarriesRuntimePackage(payload)) {
    log.Write("Laufzeitpaket: nicht im Update enthalten, sein Ergebnis zählt nicht");
    outcome = ExitCode::kUpdated;
  }
  // Confirmed before the main program starts and upgrades the databases; a
  // silent run's user interface only logs it.
  DlgMessageBox(sys,
                "Kopieren der Updatedateien erfolgreich ausgeführt!\nEs werden jetzt noch die Datenbanken upgedatet!",
                "Quenta-Update", platform::kMbSystemModal | platform::kMbIconInformation);
  if (!dlg.m_options.silent)
    StartMainProgram(sys, mainExe);
  else
    log.Format("Still: Hauptprogramm %s nicht gestartet, das übernimmt der Benutzer", mainExe.c_str());
  return outcome;
}
