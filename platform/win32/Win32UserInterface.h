#pragma once
// The Win32 side of platform::UserInterface: the update dialog's window and
// the message boxes, one system call per operation.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/UserInterface.h"

namespace platform {

class Win32UserInterface : public UserInterface {
 public:
  // The two modal dialogs of the start-up, built by the window classes
  // above this layer.
  struct ModalDialogs {
    std::function<int(const std::string& userName, std::string& login, std::string& password)> adminLogin;
    std::function<int()> networkWarning;
  };

  // `dialog` is the update dialog's window. Only the handle is kept, so the
  // worker never touches the dialog object; calls on a window that is gone
  // do nothing. Without `modals` both modal runs answer cancel.
  explicit Win32UserInterface(HWND dialog, ModalDialogs modals = {})
      : dialog_(dialog), modals_(std::move(modals)) {}

  // MessageBoxA owned by the dialog window; a null caption shows the
  // program name. Returns the button, 0 when the box could not be shown.
  int DialogMessageBox(const BoxTopic& topic, const std::string& text, const char* caption,
                       std::uint32_t style) override;
  // MessageBoxA with the program name as caption, the style as given; owned
  // by the dialog on the user-interface thread, by no window elsewhere.
  int ApplicationMessageBox(const BoxTopic& topic, const std::string& text, std::uint32_t style) override;
  // ShowWindow on child `controlId`; nothing when there is no such child.
  void ShowControl(int controlId, bool show) override;
  // SendMessageA to child `controlId`; 0 when there is no such child.
  std::intptr_t SendToControl(int controlId, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) override;
  // PostMessageA(WM_CLOSE, 0, 0) to the dialog window.
  void PostClose() override;
  // GetWindowTextA / SetWindowTextA on the dialog window.
  std::string DialogCaption() override;
  void SetDialogCaption(const std::string& caption) override;
  // SendMessageA(WM_COMMAND, IDOK or IDCANCEL): the dialog's own handler.
  void CloseDialog(int result) override;
  int RunAdminLogin(const std::string& userName, std::string& login, std::string& password) override;
  int RunNetworkWarning() override;
  // dialog::WaitHandlingMessages on the dialog window.
  void WaitHandlingMessages(std::uint32_t milliseconds) override;

 private:
  HWND dialog_;
  ModalDialogs modals_;
};

}  // namespace platform
