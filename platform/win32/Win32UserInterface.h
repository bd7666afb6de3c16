#pragma once
// The Win32 side of platform::UserInterface: the update dialog's window and
// the message boxes, one system call per operation.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/UserInterface.h"

namespace platform {

class Win32UserInterface : public UserInterface {
 public:
  // `dialog` is the update dialog's window. Only the handle is kept, so the
  // worker never touches the dialog object; calls on a window that is gone
  // do nothing.
  explicit Win32UserInterface(HWND dialog) : m_hDialog(dialog) {}

  // MessageBoxA owned by the dialog window; a null caption shows the
  // program name. Returns the button, 0 when the box could not be shown.
  int dialogMessageBox(const std::string& text, const char* caption, std::uint32_t style) override;
  // MessageBoxA with the program name as caption, the style as given; owned
  // by the dialog on the user-interface thread, by no window elsewhere.
  int applicationMessageBox(const std::string& text, std::uint32_t style) override;
  // ShowWindow on child `controlId`; nothing when there is no such child.
  void showControl(int controlId, bool show) override;
  // SendMessageA to child `controlId`; 0 when there is no such child.
  std::intptr_t sendToControl(int controlId, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) override;
  // PostMessageA(WM_CLOSE, 0, 0) to the dialog window.
  void postClose() override;

 private:
  HWND m_hDialog;
};

}  // namespace platform
