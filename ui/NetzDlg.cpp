/*
 * Binds the network warning dialog class to its dialog template.
 */
#include "ui/NetzDlg.h"

#include "res/resource.h"

CNetzDlg::CNetzDlg(HWND parent) : dialog::Dialog(IDD_NETZ_DIALOG, parent) {}
