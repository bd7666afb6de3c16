#pragma once
// Data exchange between a dialog's members and its child controls.
#include <windows.h>

#include <string>

namespace dialog {

class Control;
class Dialog;

class DataExchange {
 public:
  // `saveAndValidate` true reads the controls into the members, false fills
  // the controls from the members.
  DataExchange(Dialog& dialog, bool saveAndValidate) : m_rDialog(dialog), m_bSaveAndValidate(saveAndValidate) {}

  bool SaveAndValidate() const { return m_bSaveAndValidate; }
  // True once an exchange could not find its control.
  bool Failed() const { return m_bFailed; }

  // Attaches child `id` to `control` (both directions); fails when there is
  // no such child.
  void AttachControl(int id, dialog::Control& control);

  // The text of edit control `id` (8-bit text); fails when there is no such
  // child.
  void EditText(int id, std::string& value);

  // As EditText, for a password: read in place, so no copy of it is left
  // behind in freed memory.
  void PasswordText(int id, std::string& value);

 private:
  Dialog& m_rDialog;
  bool m_bSaveAndValidate;
  bool m_bFailed = false;
};

}  // namespace dialog
