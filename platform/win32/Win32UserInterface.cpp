#include "platform/win32/Win32UserInterface.h"

#include "dialog/MessageBoxes.h"

namespace platform {

int Win32UserInterface::dialogMessageBox(const std::string& text, const char* caption, std::uint32_t style) {
  return dialog::ShowDialogMessageBox(m_hDialog, text.c_str(), caption, style);
}

int Win32UserInterface::applicationMessageBox(const std::string& text, std::uint32_t style) {
  return dialog::ShowApplicationMessageBox(text.c_str(), style);
}

void Win32UserInterface::showControl(int controlId, bool show) {
  if (HWND control = ::GetDlgItem(m_hDialog, controlId)) ::ShowWindow(control, show ? SW_SHOW : SW_HIDE);
}

std::intptr_t Win32UserInterface::sendToControl(int controlId, std::uint32_t message, std::uintptr_t wParam,
                                                std::intptr_t lParam) {
  HWND control = ::GetDlgItem(m_hDialog, controlId);
  return control != nullptr ? ::SendMessageA(control, message, wParam, lParam) : 0;
}

void Win32UserInterface::postClose() { ::PostMessageA(m_hDialog, WM_CLOSE, 0, 0); }

}  // namespace platform
