#include "install/PostCopy.h"

#include "core/ErrorReport.h"
#include "core/InstallDir.h"
#include "core/TextFormat.h"
#include "install/CadInstall.h"
#include "install/ChildProcess.h"
#include "install/InstallPaths.h"

using platform::Platform;

void InstallRuntimePackage(Platform& sys, const RunOptions& options) {
  const std::optional<std::string> installDir = LookUpInstallDir(sys);
  if (!installDir) return;
  const std::string package = *installDir + "vcredist_x86.exe";
  const std::string commandLine = "\"" + package + (options.silent ? "\" /quiet /norestart" : "\" /passive /norestart");
  const platform::StartResult started =
      sys.launcher.StartProcess(nullptr, commandLine, kChildProcessFlags, FolderOf(package));
  if (started.process == platform::kNullHandle) {
    AppMessageBox(sys, platform::BoxPurpose::Error,
                  FormatText("Starten des Process  fehlgeschlagen: 0x%x", static_cast<unsigned>(started.error)));
    return;
  }
  // The installer's own result does not matter; only its end does. A query
  // that fails would fail again on every later try, so it ends the wait.
  for (;;) {
    std::uint32_t code = 0;
    if (sys.launcher.ExitCode(started.process, code) != platform::kErrorSuccess) break;
    if (code != platform::kStillActive) break;
    sys.system.Sleep(kRuntimePollMs);
  }
  sys.launcher.CloseProcess(started.process);
}

void StartMainProgram(Platform& sys, const std::string& mainExe) {
  const platform::StartResult started =
      sys.launcher.StartProcess(mainExe.c_str(), "", kChildProcessFlags, FolderOf(mainExe));
  if (started.process == platform::kNullHandle) {
    AppMessageBox(sys, platform::BoxPurpose::Error, "Starten des Process zum Starten der Vollversion fehlgeschlagen");
    return;
  }
  sys.launcher.CloseProcess(started.process);
}

void RunPostCopyActions(const UpdateDialogState& dlg, const RunOptions& options, Platform& sys,
                        const PayloadContainer& payload, const std::string& mainExe) {
  if (dlg.m_bCadSetup) {
    InstallCadProduct(dlg, sys, std::string(payload.EntryName(static_cast<std::uint32_t>(dlg.m_nCadSetupIndex))));
    return;
  }
  if (dlg.m_bWbkUpdate) return;
  InstallRuntimePackage(sys, options);
  // Confirmed before the main program starts and upgrades the databases; a
  // silent run's user interface only logs it.
  DlgMessageBox(sys, platform::BoxPurpose::Success,
                "Kopieren der Updatedateien erfolgreich ausgeführt!\nEs werden jetzt noch die Datenbanken upgedatet!",
                "Quenta-Update", platform::kMbSystemModal | platform::kMbIconInformation);
  if (!options.silent) StartMainProgram(sys, mainExe);
}
