#include "app/QuentaUpdateApp.h"

#include <windows.h>

#include <memory>
#include <string>

#include "app/CommandLine.h"
#include "app/DetectionValue.h"
#include "app/HelpText.h"
#include "app/RunRecord.h"
#include "app/StartupSequence.h"
#include "core/PayloadCheck.h"
#include "core/RunLog.h"
#include "core/SingleUpdater.h"
#include "core/RunPlatform.h"
#include "core/TextFormat.h"
#include "install/Worker.h"
#include "install/win32/WorkerThread.h"
#include "payload/UpdatePlan.h"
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
// thread holds it; opened by StartRunLog.
struct LogWithSeam {
  LogWithSeam() : log(files, clock, std::string()) {}
  platform::Win32FileSystem files;
  platform::Win32System clock;
  RunLog log;
};

std::shared_ptr<RunLog> MakeRunLog() {
  const auto bundle = std::make_shared<LogWithSeam>();
  return std::shared_ptr<RunLog>(bundle, &bundle->log);
}

// The kind of update the payload makes, for its detection value.
UpdateKind KindOf(const OpenedPayload& payload) { return PlanUpdate(payload.container).kind; }

constexpr const char* kAlreadyRunning =
    "Es läuft bereits ein Update-Programm.\nBitte warten Sie, bis es beendet ist, und starten Sie dieses Update "
    "danach erneut.";

// The start-up sequence on the user-interface thread; the worker starts at
// its end with a copy of the state it wrote. An unpacked Updater carries
// nothing to install and only shows its dialog. False when the sequence
// ended the dialog.
bool StartUpdate(CQuentaUpdateDlg& dlg, const RunOptions& options, const OpenedPayload& payload,
                 const std::shared_ptr<RunLog>& log, PayloadCheck& check, SingleUpdater& single) {
  if (!payload.packed) return true;
  platform::Win32UserInterface ui(dlg.Hwnd(), StartupDialogs());
  platform::Win32Platform sys(ui);
  RunPlatform seam(sys.platform, *log, options, *dlg.m_pRun);
  return RunStartupSequence(
      dlg, seam.platform, payload, *dlg.m_pRun, *log,
      [&] { return StartWorkerThread(dlg, options, dlg.m_pRun, log, dlg.Hwnd(), payload); }, &check, &single,
      &options);
}

// A silent run shows no window, so it makes none: the start-up runs here,
// and the worker after it on this same thread (nobody can close a window
// that does not exist, so nothing needs the two threads). Returns the run's
// state once the worker has finished or the start-up ended the run.
std::shared_ptr<RunState> RunSilently(const OpenedPayload& payload, RunLog& log, PayloadCheck& check,
                                      SingleUpdater& single, const RunOptions& options, platform::Modules& modules) {
  auto run = std::make_shared<RunState>();
  if (!payload.packed) {
    log.Write("Kein Update-Paket: nichts zu tun");
    run->EndStartup(ExitCode::kRefused);
    return run;
  }
  UpdateDialogState state;
  platform::Win32UserInterface noWindow(nullptr);
  platform::Win32Platform sys(noWindow);
  RunPlatform seam(sys.platform, log, options, *run);
  bool workerDue = false;
  RunStartupSequence(
      state, seam.platform, payload, *run, log, [&] { return workerDue = true; }, &check, &single, &options);
  if (workerDue) RunWorker(state, options, *run, seam.platform, payload, log);
  if (state.m_hProcessLib != 0) modules.Free(state.m_hProcessLib);
  return run;
}

// A run that ends before any window: its last log line and its code.
int EndEarly(RunLog& log, ExitCode code, std::uint32_t elapsedMs, const char* words = nullptr) {
  RunState ended;
  LogRunEnd(log, ended, code, elapsedMs, words);
  log.Close();
  return ProcessExitCode(code);
}

// Asked for help, or given a switch the Updater does not know: no update
// starts. The help goes into the box, or with a silent switch into the log
// only; the run ends with 0 for help alone and 1639 for a bad switch.
int EndWithoutUpdate(const RunOptions& options, platform::UserInterface& noWindow, RunLog& log,
                     std::uint32_t elapsedMs) {
  const bool bad = !options.problems.empty();
  if (options.silent) {
    if (options.help) LogHelpText(log);
  } else {
    noWindow.DialogMessageBox(platform::BoxPurpose::Notice, HelpText(), kHelpCaption,
                              platform::kMbOk | platform::kMbIconInformation);
  }
  if (bad) return EndEarly(log, ExitCode::kBadCommandLine, elapsedMs);
  return EndEarly(log, ExitCode::kUpdated, elapsedMs, "Hilfe ausgegeben, nichts geändert");
}

}  // namespace

void CQuentaUpdateApp::StartReadBack() {
  platform::Win32System system;
  const RunOptions options = ParseRunOptions(system.CommandLine());
  m_bMakesWindows = !options.silent;
  if (options.help || !options.problems.empty()) return;
  m_pPayload = std::make_unique<OpenedPayload>(platform::OpenImagePayload());
  m_pCheck = std::make_unique<PayloadCheck>(*m_pPayload);
}

int CQuentaUpdateApp::ExitInstance() {
  m_pCheck.reset();
  m_pPayload.reset();
  return m_nExitCode;
}

bool CQuentaUpdateApp::InitInstance() {
  platform::Win32Modules modules;
  platform::Win32System system;
  const std::uint32_t startMs = system.TickCount();  // 32-bit differences stay right across a wrap
  const RunOptions options = ParseRunOptions(system.CommandLine());
  platform::Win32UserInterface noWindow(nullptr);
  platform::Win32Platform sys(noWindow);

  // Help in its box creates nothing and starts nothing.
  if (options.help && !options.silent && options.problems.empty()) {
    noWindow.DialogMessageBox(platform::BoxPurpose::Notice, HelpText(), kHelpCaption,
                              platform::kMbOk | platform::kMbIconInformation);
    m_nExitCode = 0;
    return false;
  }

  // One Updater at a time, taken before anything else is done.
  SingleUpdater single(sys.platform);
  const bool alone = single.Take();

  const std::shared_ptr<RunLog> log = MakeRunLog();
  StartRunLog(*log, sys.platform, options);
  if (options.help || !options.problems.empty()) {
    m_nExitCode = EndWithoutUpdate(options, noWindow, *log, system.TickCount() - startMs);
    return false;
  }
  if (!alone) {
    log->Format("Ein anderer Updater läuft bereits (%s%s), nichts geändert", single.LockName().c_str(),
                single.Error() ? FormatText(", Fehler %u", static_cast<unsigned>(single.Error())).c_str() : "");
    if (!options.silent)
      noWindow.ApplicationMessageBox(platform::BoxPurpose::Refusal, kAlreadyRunning,
                                     platform::kMbOk | platform::kMbIconInformation);
    m_nExitCode = EndEarly(*log, ExitCode::kAlreadyRunning, system.TickCount() - startMs);
    return false;
  }

  log->Format("Sperre: %s", single.LockName().c_str());

  // The payload is opened once, before anything is created or written; its
  // read-back runs beside the start-up and is taken before the first change.
  if (!m_pCheck) StartReadBack();
  const OpenedPayload& payload = *m_pPayload;
  PayloadCheck& check = *m_pCheck;

  if (options.silent) {
    const std::shared_ptr<RunState> run = RunSilently(payload, *log, check, single, options, modules);
    const ExitCode code = FinalExitCode(*run, sys.platform, *log, KindOf(payload));
    m_nExitCode = ProcessExitCode(code);
    LogRunEnd(*log, *run, code, system.TickCount() - startMs);
    log->Close();
    return false;
  }

  CQuentaUpdateDlg dlg(modules, [&](CQuentaUpdateDlg& opened) {
    return StartUpdate(opened, options, payload, log, check, single);
  });
  SetMainWindow(&dlg);

  if (HasCheckAdminSwitch(system.CommandLine())) dlg.m_bCheckAdmin = 1;

  // The modal result is not examined: however the dialog closed, the run is
  // over, and the run state says how it ended.
  dlg.DoModal();
  SetMainWindow(nullptr);
  const ExitCode code = FinalExitCode(*dlg.m_pRun, sys.platform, *log, KindOf(payload));
  m_nExitCode = ProcessExitCode(code);
  LogRunEnd(*log, *dlg.m_pRun, code, system.TickCount() - startMs);
  log->Close();
  return false;
}
