#include "install/win32/WorkerThread.h"

#include <windows.h>
#include <process.h>

#include <string>

#include "app/Globals.h"
#include "install/Worker.h"
#include "platform/win32/ImagePayload.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32UserInterface.h"
#include "ui/ErrorReport.h"
#include "ui/QuentaUpdateDlg.h"

namespace {

int RunOnThisThread(CQuentaUpdateDlg& dlg) {
  platform::Win32UserInterface ui(dlg);
  platform::Win32Platform sys(ui);
  PayloadContainer payload;
  std::string reason;
  if (!platform::OpenImagePayload(payload, reason)) {
    FormatErrorText("%s", reason.c_str());
    try {
      AbortWorker(dlg, sys.platform);
    } catch (const WorkerExit& exit) {
      return exit.exitCode;
    }
  }
  return RunWorker(dlg, sys.platform, payload);
}

// No exception leaves the thread: whatever escapes the worker (out of
// memory) still ends the run, so the dialog never waits for ever.
unsigned __stdcall WorkerThreadMain(void* parameter) {
  CQuentaUpdateDlg& dlg = *static_cast<CQuentaUpdateDlg*>(parameter);
  try {
    return static_cast<unsigned>(RunOnThisThread(dlg));
  } catch (...) {
    dlg.m_bWorkerDone = 1;
    ::PostMessageA(dlg.Hwnd(), WM_CLOSE, 0, 0);
    return static_cast<unsigned>(-1);
  }
}

}  // namespace

bool StartWorkerThread(CQuentaUpdateDlg& dlg) {
  const std::uintptr_t thread = ::_beginthreadex(nullptr, 0, WorkerThreadMain, &dlg, 0, nullptr);
  if (thread == 0) return false;
  ::CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}

bool ImagePayloadNeedsWorker() {
  PayloadContainer payload;
  std::string reason;
  return !platform::OpenImagePayload(payload, reason) || payload.entryCount() > 0;
}
