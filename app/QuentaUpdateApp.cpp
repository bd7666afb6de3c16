#include "app/QuentaUpdateApp.h"

#include <windows.h>

#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/RunRecord.h"
#include "app/StartupSequence.h"
#include "core/RunLog.h"
#include "core/RunPlatform.h"
#include "install/win32/WorkerThread.h"
#include "platform/win32/ImagePayload.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32UserInterface.h"
#include "ui/Admin.h"
#include "ui/NetzDlg.h"
#include "ui/QuentaUpdateDlg.h"

// The one application object, constructed before the entry point runs.
CQuentaUpdateApp theApp;

namespace {

// The login dialog and the network warning, built anew for each run, with
// no parent.
platform::Win32UserInterface::ModalDialogs StartupDialogs() {
  platform::Win32UserInterface::ModalDialogs modals;
  modals.adminLogin = [](const std::string& userName, std::string& login, std::string& password) {
    CAdmin admin;
    admin.m_strLogin = userName;
    const INT_PTR result = admin.DoModal();
    if (result != IDOK) return IDCANCEL;
    login = admin.m_strLogin;
    password = admin.m_strPassword;
    return IDOK;
  };
  modals.networkWarning = [] {
    CNetzDlg warning;
    return warning.DoModal() == IDOK ? IDOK : IDCANCEL;
  };
  return modals;
}

// The log with the seam it writes through, alive for as long as either
// thread holds it.
struct LogWithSeam {
  explicit LogWithSeam(const std::string& path) : log(files, clock, path) {}
  platform::Win32FileSystem files;
  platform::Win32System clock;
  RunLog log;
};

std::shared_ptr<RunLog> OpenRunLog(const RunOptions& options) {
  platform::Win32System system;
  const std::string path = options.logPath.empty() ? DefaultLogPath(system) : options.logPath;
  const auto bundle = std::make_shared<LogWithSeam>(path);
  return std::shared_ptr<RunLog>(bundle, &bundle->log);
}

// The start-up sequence on the user-interface thread; the worker starts at
// its end with a copy of the state it wrote. An unpacked Updater carries
// nothing to install and only shows its dialog; a silent one ends at once.
// False when the sequence ended the dialog.
bool StartUpdate(CQuentaUpdateDlg& dlg, const RunOptions& options, const OpenedPayload& payload,
                 const std::shared_ptr<RunLog>& log) {
  if (!payload.packed) {
    if (!options.silent) return true;
    log->Write("Kein Update-Paket: nichts zu tun");
    dlg.m_run->EndStartup(ExitCode::kRefused);
    dlg.EndDialog(IDOK);
    return false;
  }
  platform::Win32UserInterface ui(dlg.Hwnd(), StartupDialogs());
  platform::Win32Platform sys(ui);
  RunPlatform seam(sys.platform, *log, options, *dlg.m_run);
  return RunStartupSequence(dlg, seam.platform, payload, *dlg.m_run, *log,
                            [&] { return StartWorkerThread(dlg, options, dlg.m_run, log, dlg.Hwnd(), payload); });
}

// The log's first lines, before any window exists.
void LogStart(RunLog& log, const RunOptions& options) {
  platform::Win32UserInterface noWindow(nullptr);
  platform::Win32Platform sys(noWindow);
  LogRunStart(log, sys.platform, options);
}

}  // namespace

bool CQuentaUpdateApp::InitInstance() {
  // The payload is opened and checked once, before anything is created or
  // written; the start-up and the worker share what this found.
  const OpenedPayload payload = platform::OpenImagePayload();

  platform::Win32Modules modules;
  platform::Win32System system;
  const std::uint32_t startMs = system.TickCount();  // 32-bit differences stay right across a wrap
  const RunOptions options = ParseRunOptions(system.CommandLine());
  const std::shared_ptr<RunLog> log = OpenRunLog(options);
  LogStart(*log, options);

  CQuentaUpdateDlg dlg(modules,
                       [&](CQuentaUpdateDlg& opened) { return StartUpdate(opened, options, payload, log); });
  if (options.silent) dlg.KeepHidden();
  SetMainWindow(&dlg);

  if (HasCheckAdminSwitch(system.CommandLine())) dlg.m_bCheckAdmin = 1;

  // The modal result is not examined: however the dialog closed, the run is
  // over, and the run state says how it ended.
  dlg.DoModal();
  SetMainWindow(nullptr);
  m_nExitCode = ProcessExitCode(dlg.m_run->EndCode());
  LogRunEnd(*log, *dlg.m_run, system.TickCount() - startMs);
  log->Close();
  return false;
}
