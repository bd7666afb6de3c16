#pragma once
// The administrator login dialog (template 131): tells the user which login
// lacks administrator rights and collects a login name and password for a
// restart with those rights. It checks nothing itself.
#include <windows.h>

#include <string>

#include "dialog/Dialog.h"

class CAdmin : public dialog::Dialog {
 public:
  // Builds the dialog from template 131 with both texts empty; `parent` may
  // be null. DoModal returns IDOK (1) for button 1 or Enter while it is
  // enabled, IDCANCEL (2) for "Update abbrechen", Escape or the close box,
  // -1 when the window could not be created.
  explicit CAdmin(HWND parent = nullptr);
  // Wipes the password member.
  ~CAdmin() override;

  // In: the login that lacks the rights, named in the notice line. Out,
  // after IDOK: the login name typed in, unchanged.
  std::string m_strLogin;
  // Out, after IDOK: the password typed in, unchanged. The edit control is
  // emptied once it has been read, and on cancel; the member is wiped with
  // the dialog.
  std::string m_strPassword;

 protected:
  // Exchanges the login control with m_strLogin, then the password control
  // with m_strPassword.
  void DoDataExchange(dialog::DataExchange& dx) override;
  // Writes the notice line for the caller's login, proposes
  // "administrator" as the login and fills the controls. Returns true: the
  // focus goes to the first enabled control of the tab order.
  bool OnInitDialog() override;
  // Routes EN_CHANGE of the password control to OnChangePassword.
  bool OnCommand(int id, int notifyCode, HWND control) override;
  // Keeps button 1 enabled exactly while the password is not empty; asks the
  // control for the length only, so no copy of the password is made on
  // each keystroke.
  void OnChangePassword();
  // Reads both texts, empties the password control and ends with IDOK.
  void OnOK() override;
  // Empties the password control, as OK does, and ends with IDCANCEL.
  void OnCancel() override;
};
