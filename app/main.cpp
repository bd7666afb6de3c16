// The Win32 entry point: the payload's read-back starts here, everything else
// happens in the application object's start routine.
#include <windows.h>

#include "app/QuentaUpdateApp.h"
#include "dialog/Application.h"
#include "platform/win32/SystemLibraries.h"

namespace {

// A silent run shows no window: loading the common controls and registering
// their classes would only cost its start (16-47 ms under Wine).
bool NoControlClasses(DWORD) { return true; }

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything may load a library by name: a DLL put beside the
  // Updater must never run in the elevated process.
  platform::RestrictDllSearch();
  // Reading the payload back loads nothing; it runs while the libraries load.
  theApp.StartReadBack();
  platform::PreloadSystemLibraries();
  return dialog::Application::Run(theApp.MakesWindows() ? platform::RegisterCommonControls : NoControlClasses);
}
