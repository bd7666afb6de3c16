/*
 * Both boxes take their caption from ProgramName, which reads the running module's path and strips
 * folder and extension. The application box also picks its owner by thread, so only calls on the
 * user-interface thread are tied to the registered main window.
 */
#include "dialog/MessageBoxes.h"

#include "dialog/Application.h"
#include "dialog/Dialog.h"
#include "dialog/MessageBoxStyle.h"

namespace dialog {

std::string ProgramName() {
  char path[MAX_PATH + 1] = {};
  const DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  // A length of MAX_PATH or more means the path may be cut short, so no name is derived from it.
  if (length == 0 || length >= MAX_PATH) return std::string();
  return ProgramNameFromPath(std::string(path, length));
}

int ShowDialogMessageBox(HWND owner, const char* text, const char* caption, UINT style) {
  const std::string programName = ProgramName();
  return ::MessageBoxA(owner, text, caption != nullptr ? caption : programName.c_str(), style);
}

int ShowApplicationMessageBox(const char* text, UINT style) {
  HWND owner = nullptr;
  if (Application::OnUserInterfaceThread()) {
    if (Application* app = Application::Current(); app != nullptr && app->MainWindow() != nullptr) {
      owner = app->MainWindow()->Hwnd();
    }
  }
  const std::string caption = ProgramName();
  return ::MessageBoxA(owner, text, caption.c_str(), style);
}

}  // namespace dialog
