#pragma once
// A modal dialog built from a dialog template resource of the program. The
// dialog procedure hands the messages to virtual handlers; what a handler
// leaves alone, the system's dialog manager does.
#include <windows.h>

#include <string>
#include <vector>

namespace dialog {

class Control;
class DataExchange;

class Dialog {
 public:
  // `templateId`: the dialog template in the program's resources; `parent`
  // may be null.
  explicit Dialog(int templateId, HWND parent = nullptr);
  virtual ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Runs the dialog modally (DialogBoxParamA). Returns the result given to
  // EndDialog, or -1 when the template is missing or the window could not be
  // created.
  INT_PTR DoModal();

  // The dialog window while it exists, else null.
  HWND Hwnd() const { return m_hWnd; }

  // GetDlgItem; null when there is no such child or no window.
  HWND GetDlgItem(int id) const;

  // The whole text of child `id` (8-bit text); empty when there is no such
  // child.
  std::string ItemText(int id) const;

  // Reads the whole text of child `id` straight into `text`, leaving no other
  // copy in memory; what `text` held before is wiped first. Empty when there
  // is no such child.
  void ReadItemText(int id, std::string& text) const;

  // Sets the text of child `id`; does nothing when there is no such child.
  void SetItemText(int id, const std::string& text);

  // Enables or disables child `id`; does nothing when there is no such child.
  void EnableItem(int id, bool enable);

  // Ends the modal loop with `result`.
  void EndDialog(INT_PTR result);

  // Runs DoDataExchange: `saveAndValidate` false fills the controls from the
  // members, true reads them back. Returns false when validation failed.
  bool UpdateData(bool saveAndValidate);

 protected:
  // WM_INITDIALOG. The base fills the controls (UpdateData(false)). Return
  // true to let the system set the focus.
  virtual bool OnInitDialog();
  // The OK command (Enter key, default button): data exchange, then ends the
  // modal loop with IDOK.
  virtual void OnOK();
  // The cancel command (Escape, close box, WM_CLOSE): ends with IDCANCEL.
  virtual void OnCancel();
  // WM_PAINT. Return false to leave the painting to the dialog manager.
  virtual bool OnPaint() { return false; }
  // WM_QUERYDRAGICON: the cursor shown while the minimised window is
  // dragged; null leaves it to the system.
  virtual HCURSOR OnQueryDragIcon() { return nullptr; }
  // WM_TIMER of a timer set on the dialog window (SetTimer), by its id.
  virtual void OnTimer(UINT_PTR) {}
  // WM_COMMAND, before the OK and cancel handling: `id` is the control's
  // id, `notifyCode` its notification (BN_CLICKED, EN_CHANGE, ...). Return
  // true when handled.
  virtual bool OnCommand(int id, int notifyCode, HWND control);
  // Exchanges data between members and controls; the base exchanges nothing.
  virtual void DoDataExchange(DataExchange& dx);

 private:
  friend class DataExchange;
  static INT_PTR CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  void CenterIfNotMoved(const RECT& before);
  void Remember(Control& control);

  int m_nTemplateId;
  HWND m_hWndParent;
  HWND m_hWnd = nullptr;
  std::vector<Control*> m_aAttached;
};

// Overwrites the whole buffer of `text` with SecureZeroMemory, then empties
// it: for passwords, which must not linger in memory once used.
void WipeText(std::string& text);

// Waits `milliseconds` on the thread of the modal dialog `dialog` while its
// messages are handled (it paints, the user may close it): for a wait that
// runs on the dialog's own thread before its modal loop does. A dialog not
// shown yet is centred and shown first, as the modal loop would show it.
// Without a window, a plain Sleep. A WM_QUIT is left for the modal loop.
void WaitHandlingMessages(HWND dialog, DWORD milliseconds);

}  // namespace dialog
