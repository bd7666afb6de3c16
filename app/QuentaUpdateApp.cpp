#include "app/QuentaUpdateApp.h"

#include <windows.h>

#include "app/CommandLine.h"
#include "app/StartupSequence.h"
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

// The start-up sequence on the user-interface thread; the worker starts at
// its end with a copy of the state it wrote. An unpacked Updater carries
// nothing to install and only shows its dialog. False when the sequence
// ended the dialog.
bool StartUpdate(CQuentaUpdateDlg& dlg, const OpenedPayload& payload) {
  if (!payload.packed) return true;
  platform::Win32UserInterface ui(dlg.Hwnd(), StartupDialogs());
  platform::Win32Platform sys(ui);
  return RunStartupSequence(dlg, sys.platform, payload,
                            [&] { return StartWorkerThread(dlg, dlg.m_run, dlg.Hwnd(), payload); });
}

}  // namespace

bool CQuentaUpdateApp::InitInstance() {
  // The payload is opened and checked once, before anything is created or
  // written; the start-up and the worker share what this found.
  const OpenedPayload payload = platform::OpenImagePayload();

  platform::Win32Modules modules;
  platform::Win32System system;
  CQuentaUpdateDlg dlg(modules, [&payload](CQuentaUpdateDlg& opened) { return StartUpdate(opened, payload); });
  SetMainWindow(&dlg);

  if (HasCheckAdminSwitch(system.commandLine())) dlg.m_bCheckAdmin = 1;

  // The modal result is not examined: however the dialog closed, the run is over.
  dlg.DoModal();
  SetMainWindow(nullptr);
  return false;
}
