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
  if (m_dialog.GetDlgItem(id) == nullptr) {
    m_bFailed = true;
    return;
  }
  if (m_bSaveAndValidate) {
    value = m_dialog.ItemText(id);
  } else {
    m_dialog.SetItemText(id, value);
  }
}

void DataExchange::PasswordText(int id, std::string& value) {
  if (m_dialog.GetDlgItem(id) == nullptr) {
    m_bFailed = true;
    return;
  }
  if (m_bSaveAndValidate) {
    m_dialog.ReadItemText(id, value);
  } else {
    m_dialog.SetItemText(id, value);
  }
}

}  // namespace dialog
