/*
 * Carries out platform::UserInterface requests against the update dialog's window handle. Message
 * boxes and message-pumping waits go to the dialog module's helpers, control changes and closes go
 * out as window messages, and the two start-up modals run through the callbacks given at
 * construction. The BoxTopic arguments are not used here.
 */
#include "platform/win32/Win32UserInterface.h"

#include "dialog/Dialog.h"
#include "dialog/MessageBoxes.h"

namespace platform {

int Win32UserInterface::DialogMessageBox(const BoxTopic&, const std::string& text, const char* caption,
                                         std::uint32_t style) {
  return dialog::ShowDialogMessageBox(dialog_, text.c_str(), caption, style);
}

int Win32UserInterface::ApplicationMessageBox(const BoxTopic&, const std::string& text, std::uint32_t style) {
  return dialog::ShowApplicationMessageBox(text.c_str(), style);
}

void Win32UserInterface::ShowControl(int controlId, bool show) {
  // GetDlgItem finds the child by id; when there is none, nothing is shown or hidden.
  if (HWND control = ::GetDlgItem(dialog_, controlId)) ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

std::intptr_t Win32UserInterface::SendToControl(int controlId, std::uint32_t message, std::uintptr_t wParam,
                                                std::intptr_t lParam) {
  HWND control = ::GetDlgItem(dialog_, controlId);
  return control != nullptr ? ::SendMessageA(control, message, wParam, lParam) : 0;
}

// Posting returns at once; the dialog closes when its thread next handles its messages.
void Win32UserInterface::PostClose() { ::PostMessageA(dialog_, WM_CLOSE, 0, 0); }

std::string Win32UserInterface::DialogCaption() {
  char caption[512] = {};
  // At most 511 characters plus the null are copied; a length of 0 or less gives an empty caption.
  const int length = ::GetWindowTextA(dialog_, caption, sizeof caption);
  return std::string(caption, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void Win32UserInterface::SetDialogCaption(const std::string& caption) { ::SetWindowTextA(dialog_, caption.c_str()); }

// The dialog treats this as a click on the button with that id; SendMessageA waits until the
// handler has run.
void Win32UserInterface::CloseDialog(int result) {
  ::SendMessageA(dialog_, WM_COMMAND, MAKEWPARAM(result, BN_CLICKED), 0);
}

int Win32UserInterface::RunAdminLogin(const std::string& userName, std::string& login, std::string& password) {
  // An empty callback answers IDCANCEL, as if the user had cancelled.
  return modals_.adminLogin ? modals_.adminLogin(userName, login, password) : IDCANCEL;
}

void Win32UserInterface::WaitHandlingMessages(std::uint32_t milliseconds) {
  dialog::WaitHandlingMessages(dialog_, milliseconds);
}

// Same rule as RunAdminLogin: no callback answers IDCANCEL.
int Win32UserInterface::RunNetworkWarning() { return modals_.networkWarning ? modals_.networkWarning() : IDCANCEL; }

}  // namespace platform
