#include "ui/Admin.h"

#include <cstdio>
#include <vector>

#include "dialog/DataExchange.h"
#include "res/resource.h"

namespace {

// The notice line with `login` in place of the placeholder; any byte of the
// name is taken as it is, a '%' included.
std::string NoticeFor(const std::string& login) {
  static const char kFormat[] = "Der Login %s  hat keine Administratorrechte!";
  const int length = std::snprintf(nullptr, 0, kFormat, login.c_str());
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
  std::snprintf(buffer.data(), buffer.size(), kFormat, login.c_str());
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

CAdmin::CAdmin(HWND parent) : dialog::Dialog(IDD_ADMIN_DIALOG, parent) {}

void CAdmin::DoDataExchange(dialog::DataExchange& dx) {
  dialog::Dialog::DoDataExchange(dx);
  dx.EditText(IDC_ADMIN_LOGIN, m_strLogin);
  dx.EditText(IDC_ADMIN_PASSWORD, m_strPassword);
}

bool CAdmin::OnInitDialog() {
  dialog::Dialog::OnInitDialog();
  const std::string notice = NoticeFor(m_strLogin);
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

void CAdmin::OnChangePassword() { EnableItem(IDOK, !ItemText(IDC_ADMIN_PASSWORD).empty()); }
