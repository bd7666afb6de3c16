#include "dialog/DataExchange.h"

#include "dialog/Controls.h"
#include "dialog/Dialog.h"

namespace dialog {

void DataExchange::AttachControl(int id, dialog::Control& control) {
  HWND child = m_dialog.GetDlgItem(id);
  if (child == nullptr) {
    m_bFailed = true;
    return;
  }
  control.Attach(child);
  m_dialog.Remember(control);
}

void DataExchange::EditText(int id, std::string& value) {
  HWND child = m_dialog.GetDlgItem(id);
  if (child == nullptr) {
    m_bFailed = true;
    return;
  }
  if (!m_bSaveAndValidate) {
    ::SetWindowTextA(child, value.c_str());
    return;
  }
  const int length = ::GetWindowTextLengthA(child);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = ::GetWindowTextA(child, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  value = std::move(text);
}

}  // namespace dialog
