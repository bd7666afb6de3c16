#pragma once
// The network warning (template 129): asked before a full update writes its
// files, since other users still running the main program over the network
// could lose data.
#include <windows.h>

#include "dialog/Dialog.h"

class CNetzDlg : public dialog::Dialog {
 public:
  // Builds the dialog from template 129; `parent` may be null. DoModal
  // returns IDOK (1) for "weiter" or Enter, IDCANCEL (2) for "Abbrechen",
  // Escape or the close box, -1 when the window could not be created.
  explicit CNetzDlg(HWND parent = nullptr);
};
