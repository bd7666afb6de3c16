/*
 * DoModal passes this object through DialogBoxParamA, StaticProc stores it in the window at
 * WM_INITDIALOG, and Dispatch routes later messages to the virtual handlers. UpdateData runs the
 * subclass's DoDataExchange: OnInitDialog fills the controls and OnOK reads them back before
 * ending. Attached controls are remembered and detached when the window is destroyed.
 * WaitHandlingMessages lets the dialog's own thread wait while the dialog stays responsive.
 */
#include "dialog/Dialog.h"

#include "dialog/Controls.h"
#include "dialog/DataExchange.h"

namespace dialog {

Dialog::Dialog(int templateId, HWND parent) : m_nTemplateId(templateId), m_hWndParent(parent) {}

Dialog::~Dialog() = default;

INT_PTR Dialog::DoModal() {
  // The template comes from the program file's own resources, and the object's address travels as
  // the init parameter.
  return ::DialogBoxParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(m_nTemplateId), m_hWndParent,
                           &Dialog::StaticProc, reinterpret_cast<LPARAM>(this));
}

HWND Dialog::GetDlgItem(int id) const { return m_hWnd != nullptr ? ::GetDlgItem(m_hWnd, id) : nullptr; }

std::string Dialog::ItemText(int id) const {
  HWND child = GetDlgItem(id);
  if (child == nullptr) return std::string();
  const int length = ::GetWindowTextLengthA(child);
  // One byte more than the length for the terminator GetWindowTextA writes; the copied count then
  // trims the string, so a text that shrank between the two calls leaves no zero bytes.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = ::GetWindowTextA(child, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

void Dialog::ReadItemText(int id, std::string& text) const {
  WipeText(text);
  HWND child = GetDlgItem(id);
  if (child == nullptr) return;
  const int length = ::GetWindowTextLengthA(child);
  // text was just wiped to empty, so if resize moves to a larger buffer, the one it frees holds
  // only zeros.
  text.resize(static_cast<std::size_t>(length) + 1);
  const int copied = ::GetWindowTextA(child, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
}

// Zeroes the whole capacity, not only the size, so characters left over from a longer earlier
// content are wiped too.
void WipeText(std::string& text) {
  ::SecureZeroMemory(text.data(), text.capacity());
  text.clear();
}

void Dialog::SetItemText(int id, const std::string& text) {
  if (HWND child = GetDlgItem(id)) ::SetWindowTextA(child, text.c_str());
}

void Dialog::EnableItem(int id, bool enable) {
  if (HWND child = GetDlgItem(id)) ::EnableWindow(child, enable ? TRUE : FALSE);
}

void Dialog::EndDialog(INT_PTR result) {
  if (m_hWnd != nullptr) ::EndDialog(m_hWnd, result);
}

bool Dialog::UpdateData(bool saveAndValidate) {
  DataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  return !dx.Failed();
}

bool Dialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void Dialog::OnOK() {
  // A missing control fails the exchange, and then the dialog stays open.
  if (UpdateData(true)) EndDialog(IDOK);
}

void Dialog::OnCancel() { EndDialog(IDCANCEL); }

bool Dialog::OnCommand(int, int, HWND) { return false; }

void Dialog::DoDataExchange(DataExchange&) {}

void Dialog::Remember(Control& control) {
  // Each UpdateData call attaches again; this check keeps each control listed once.
  for (Control* known : m_aAttached) {
    if (known == &control) return;
  }
  m_aAttached.push_back(&control);
}

namespace {

// Centred on the screen's work area, or on `parent` when there is one.
void Center(HWND window, HWND parent) {
  RECT now;
  ::GetWindowRect(window, &now);
  RECT area;
  if (parent != nullptr) {
    ::GetWindowRect(parent, &area);
  } else {
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  }
  const int width = now.right - now.left;
  const int height = now.bottom - now.top;
  // Example: a work area 0 to 1920 wide and an 800-wide dialog give x = 0 + (1920 - 800) / 2 =
  // 560.
  const int x = area.left + (area.right - area.left - width) / 2;
  const int y = area.top + (area.bottom - area.top - height) / 2;
  ::SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// A dialog that its initialisation did not move is centred on the screen's
// work area (or on its parent), as users expect of a program's main window.
void Dialog::CenterIfNotMoved(const RECT& before) {
  RECT now;
  ::GetWindowRect(m_hWnd, &now);
  // A dialog that OnInitDialog moved or resized, or that is minimised, keeps its place.
  if (!::EqualRect(&before, &now) || ::IsIconic(m_hWnd)) return;
  Center(m_hWnd, m_hWndParent);
}

void WaitHandlingMessages(HWND dialog, DWORD milliseconds) {
  if (dialog == nullptr || !::IsWindow(dialog)) {
    ::Sleep(milliseconds);
    return;
  }
  if (!::IsWindowVisible(dialog)) {
    Center(dialog, ::GetWindow(dialog, GW_OWNER));
    ::ShowWindow(dialog, SW_SHOW);
  }
  const DWORD start = ::GetTickCount();
  for (;;) {
    MSG message;
    while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      // WM_QUIT is posted again so the modal loop that runs later also sees it and ends.
      if (message.message == WM_QUIT) {
        ::PostQuitMessage(static_cast<int>(message.wParam));
        return;
      }
      // The dialog's keys (Escape, Enter) as its modal loop would take them.
      if (!::IsWindow(dialog) || !::IsDialogMessageA(dialog, &message)) {
        ::TranslateMessage(&message);
        ::DispatchMessageA(&message);
      }
    }
    // Unsigned subtraction stays right across the tick count's wrap: start 4294967000 and now 200
    // give 496 ms waited.
    const DWORD waited = ::GetTickCount() - start;
    // Before the deadline the thread blocks until input arrives or the rest of the time has
    // passed, then pumps again.
    if (waited >= milliseconds) return;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - waited, QS_ALLINPUT);
  }
}

INT_PTR Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      RECT before;
      ::GetWindowRect(m_hWnd, &before);
      const bool setFocus = OnInitDialog();
      // Skipped when the window was destroyed during OnInitDialog, since StaticProc clears m_hWnd
      // on WM_NCDESTROY.
      if (m_hWnd != nullptr) CenterIfNotMoved(before);
      return setFocus ? TRUE : FALSE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam);
      const int code = HIWORD(wParam);
      // A handler that returns true comes first, so a subclass can take over IDOK or IDCANCEL.
      if (OnCommand(id, code, reinterpret_cast<HWND>(lParam))) return TRUE;
      if (id == IDOK) {
        OnOK();
        return TRUE;
      }
      if (id == IDCANCEL) {
        OnCancel();
        return TRUE;
      }
      return FALSE;
    }
    case WM_PAINT:
      return OnPaint() ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
      // The returned handle is the message's result, not a handled flag.
      return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
    case WM_TIMER:
      OnTimer(static_cast<UINT_PTR>(wParam));
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK Dialog::StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self = nullptr;
  // Messages that arrive before WM_INITDIALOG find no object stored yet and are left to the dialog
  // manager (FALSE).
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    self->m_hWnd = window;
    ::SetWindowLongPtrA(window, DWLP_USER, lParam);
  } else {
    self = reinterpret_cast<Dialog*>(::GetWindowLongPtrA(window, DWLP_USER));
  }
  if (self == nullptr) return FALSE;

  INT_PTR result = FALSE;
  try {
    result = self->Dispatch(message, wParam, lParam);
  } catch (...) {
    // No exception may unwind through the system's dialog manager; a
    // handler that failed this way ends the dialog.
    ::EndDialog(window, -1);
    result = TRUE;
  }
  // The window is gone: every attached control is detached and the object reports no window, so no
  // control keeps a dead handle.
  if (message == WM_NCDESTROY) {
    for (Control* control : self->m_aAttached) control->Attach(nullptr);
    self->m_aAttached.clear();
    self->m_hWnd = nullptr;
  }
  return result;
}

}  // namespace dialog
