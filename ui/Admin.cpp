/*
 * Runs the administrator login dialog. OnInitDialog builds the notice from the caller's login
 * before proposing "administrator", DoDataExchange moves both texts between controls and members,
 * and both close paths empty the password control.
 */
#include "ui/Admin.h"

#include "core/TextFormat.h"
#include "dialog/DataExchange.h"
#include "res/resource.h"

CAdmin::CAdmin(HWND parent) : dialog::Dialog(IDD_ADMIN_DIALOG, parent) {}

void CAdmin::DoDataExchange(dialog::DataExchange& dx) {
  dialog::Dialog::DoDataExchange(dx);
  dx.EditText(IDC_ADMIN_LOGIN, m_strLogin);
  dx.PasswordText(IDC_ADMIN_PASSWORD, m_strPassword);
}

CAdmin::~CAdmin() { dialog::WipeText(m_strPassword); }

// The password leaves the edit control once it has been read.
void CAdmin::OnOK() {
  // When reading the controls fails, the dialog stays open and the password stays in its control.
  if (!UpdateData(true)) return;
  SetItemText(IDC_ADMIN_PASSWORD, "");
  EndDialog(IDOK);
}

// A cancelled password leaves the edit control too.
void CAdmin::OnCancel() {
  SetItemText(IDC_ADMIN_PASSWORD, "");
  dialog::Dialog::OnCancel();
}

bool CAdmin::OnInitDialog() {
  dialog::Dialog::OnInitDialog();
  // Must come before the login is overwritten on the next line.
  const std::string notice = FormatText("Der Login %s  hat keine Administratorrechte!", m_strLogin.c_str());
  m_strLogin = "administrator";
  SetItemText(IDC_ADMIN_NOTICE, notice);
  UpdateData(false);
  return true;
}

bool CAdmin::OnCommand(int id, int notifyCode, HWND) {
  if (id != IDC_ADMIN_PASSWORD || notifyCode != EN_CHANGE) return false;
  OnChangePassword();
  return true;
}

void CAdmin::OnChangePassword() {
  const HWND password = GetDlgItem(IDC_ADMIN_PASSWORD);
  // OK is disabled when the control cannot be found.
  EnableItem(IDOK, password != nullptr && ::GetWindowTextLengthA(password) > 0);
}
