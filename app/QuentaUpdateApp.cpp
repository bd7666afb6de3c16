#include "app/QuentaUpdateApp.h"

#include <windows.h>

#include "app/CommandLine.h"
#include "install/win32/WorkerThread.h"
#include "platform/win32/ImagePayload.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Modules.h"
#include "ui/QuentaUpdateDlg.h"

// The one application object, constructed before the entry point runs.
CQuentaUpdateApp theApp;

namespace {

// Starts the worker on the opened payload; an unpacked Updater has nothing
// to install and only shows its dialog.
void StartUpdate(CQuentaUpdateDlg& dlg, const OpenedPayload& payload) {
  if (!payload.packed) return;
  if (StartWorkerThread(dlg, dlg.m_run, dlg.Hwnd(), payload)) return;
  dlg.DialogMessageBox("Cannot init Startthread", nullptr, MB_OK);
  dlg.OnOK();
}

}  // namespace

bool CQuentaUpdateApp::InitInstance() {
  // The payload is opened and checked once, before anything is created or
  // written; the start-up and the worker share what this found.
  const OpenedPayload payload = platform::OpenImagePayload();

  platform::Win32Modules modules;
  platform::Win32System system;
  CQuentaUpdateDlg dlg(modules, [&payload](CQuentaUpdateDlg& opened) { StartUpdate(opened, payload); });
  SetMainWindow(&dlg);

  if (HasCheckAdminSwitch(system.commandLine())) dlg.m_bCheckAdmin = 1;

  // The modal result is not examined: however the dialog closed, the run is over.
  dlg.DoModal();
  SetMainWindow(nullptr);
  return false;
}
