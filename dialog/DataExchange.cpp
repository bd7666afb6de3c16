/*
 * Each exchange first looks up its child; when the child is missing, it marks the exchange failed
 * and leaves the member alone, later exchanges still run, and UpdateData reports the failure.
 */
#include "dialog/DataExchange.h"

#include "dialog/Controls.h"
#include "dialog/Dialog.h"

namespace dialog {

void DataExchange::AttachControl(int id, dialog::Control& control) {
  HWND child = m_rDialog.GetDlgItem(id);
  if (child == nullptr) {
    m_bFailed = true;
    return;
  }
  control.Attach(child);
  // Listed with the dialog, which detaches it once its window is destroyed (WM_NCDESTROY).
  m_rDialog.Remember(control);
}

void DataExchange::EditText(int id, std::string& value) {
  if (m_rDialog.GetDlgItem(id) == nullptr) {
    m_bFailed = true;
    return;
  }
  if (m_bSaveAndValidate) {
    value = m_rDialog.ItemText(id);
  } else {
    m_rDialog.SetItemText(id, value);
  }
}

void DataExchange::PasswordText(int id, std::string& value) {
  if (m_rDialog.GetDlgItem(id) == nullptr) {
    m_bFailed = true;
    return;
  }
  if (m_bSaveAndValidate) {
    // Unlike EditText, which assigns a new string, this wipes and refills value's own buffer.
    m_rDialog.ReadItemText(id, value);
  } else {
    m_rDialog.SetItemText(id, value);
  }
}

}  // namespace dialog
