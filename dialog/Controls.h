#pragma once
// Child controls of a dialog, attached by data exchange. A control object
// does not own its window: the dialog destroys its children.
#include <windows.h>
#include <commctrl.h>

namespace dialog {

class Control {
 public:
  virtual ~Control() = default;

  // Makes this object speak to `window`; null detaches it.
  void Attach(HWND window) { m_hWnd = window; }
  HWND Hwnd() const { return m_hWnd; }

  // ShowWindow; does nothing when detached.
  void Show(bool show);

  // SendMessageA to the control; 0 when detached.
  LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) const;

 private:
  HWND m_hWnd = nullptr;
};

// The classic progress bar (msctls_progress32).
class ProgressControl : public Control {
 public:
  // PBM_SETRANGE32: the range [low, high] as signed 32-bit values.
  void SetRange32(int low, int high) { Send(PBM_SETRANGE32, static_cast<WPARAM>(low), high); }
  // PBM_SETPOS; returns the previous position.
  int SetPos(int position) { return static_cast<int>(Send(PBM_SETPOS, static_cast<WPARAM>(position), 0)); }
};

}  // namespace dialog
