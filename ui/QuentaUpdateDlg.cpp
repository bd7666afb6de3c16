#include "ui/QuentaUpdateDlg.h"

#include "dialog/DataExchange.h"
#include "install/win32/WorkerThread.h"
#include "res/resource.h"
#include "ui/DialogClosing.h"

CQuentaUpdateDlg::CQuentaUpdateDlg(platform::Modules& modules, HWND parent)
    : dialog::Dialog(IDD_QUENTAUPDATE_DIALOG, parent),
      m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_modules(modules) {}

void CQuentaUpdateDlg::DoDataExchange(dialog::DataExchange& dx) {
  dialog::Dialog::DoDataExchange(dx);
  dx.AttachControl(IDC_PROGRESS, m_progress);
}

bool CQuentaUpdateDlg::OnInitDialog() {
  dialog::Dialog::OnInitDialog();
  ::SendMessageA(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  ::SendMessageA(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  RunStartupSequence();
  return true;
}

void CQuentaUpdateDlg::RunStartupSequence() {
  // Until the start-up checks exist the worker starts at once, when the
  // program carries files to install (or a broken container it must report);
  // the bare Updater only shows its dialog.
  if (ImagePayloadNeedsWorker()) StartWorkerThread(*this);
}

void CQuentaUpdateDlg::OnOK() {
  if (!MayCloseDialog(*this)) {
    ::MessageBeep(MB_ICONEXCLAMATION);
    return;
  }
  dialog::Dialog::OnOK();
}

void CQuentaUpdateDlg::OnCancel() {
  if (!CloseOnCancel(*this, m_modules)) {
    ::MessageBeep(MB_ICONEXCLAMATION);
    return;
  }
  dialog::Dialog::OnCancel();
}

bool CQuentaUpdateDlg::OnPaint() {
  if (!::IsIconic(Hwnd())) return false;
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(Hwnd(), &paint);
  ::SendMessageA(Hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int iconWidth = ::GetSystemMetrics(SM_CXICON);
  const int iconHeight = ::GetSystemMetrics(SM_CYICON);
  RECT client;
  ::GetClientRect(Hwnd(), &client);
  const int x = (client.right - client.left - iconWidth + 1) / 2;
  const int y = (client.bottom - client.top - iconHeight + 1) / 2;
  ::DrawIcon(dc, x, y, m_hIcon);
  ::EndPaint(Hwnd(), &paint);
  return true;
}

HCURSOR CQuentaUpdateDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
