/*
 * On a detached control both calls do nothing: Show skips ShowWindow, and Send returns 0 without
 * sending.
 */
#include "dialog/Controls.h"

namespace dialog {

void Control::Show(bool show) {
  if (m_hWnd != nullptr) ::ShowWindow(m_hWnd, show ? SW_SHOW : SW_HIDE);
}

LRESULT Control::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
  return m_hWnd != nullptr ? ::SendMessageA(m_hWnd, message, wParam, lParam) : 0;
}

}  // namespace dialog
