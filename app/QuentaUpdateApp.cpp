#include "app/QuentaUpdateApp.h"

#include <windows.h>

#include "app/CommandLine.h"
#include "platform/win32/Win32Modules.h"
#include "ui/QuentaUpdateDlg.h"

// The one application object, constructed before the entry point runs.
CQuentaUpdateApp theApp;

bool CQuentaUpdateApp::InitInstance() {
  platform::Win32Modules modules;
  CQuentaUpdateDlg dlg(modules);
  SetMainWindow(&dlg);

  if (HasCheckAdminSwitch(::GetCommandLineA())) dlg.m_bCheckAdmin = 1;

  // The modal result is not examined: however the dialog closed, the run is over.
  dlg.DoModal();
  SetMainWindow(nullptr);
  return false;
}
