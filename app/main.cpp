// The Win32 entry point: the payload's read-back starts here, everything else
// happens in the application object's start routine.
#include <windows.h>

#include "app/QuentaUpdateApp.h"
#include "dialog/Application.h"
#include "platform/win32/SystemLibraries.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything may load a library by name: a DLL put beside the
  // Updater must never run in the elevated process.
  platform::RestrictDllSearch();
  // Reading the payload back loads nothing; it runs while the libraries load.
  theApp.StartReadBack();
  platform::PreloadSystemLibraries();
  return dialog::Application::Run(platform::RegisterCommonControls);
}
