/*
 * Runs the update dialog. OnInitDialog sets its icons, starts a timer that copies the worker's
 * published progress into the bar, and then runs the start-up sequence. Enter and Escape go
 * through MayClose, which asks CloseOnCancel about the RunState shared with the worker.
 */
#include "ui/QuentaUpdateDlg.h"

#include "dialog/DataExchange.h"
#include "res/resource.h"
#include "ui/DialogClosing.h"

namespace {

// The only timer id OnTimer acts on.
constexpr UINT_PTR kProgressTimerId = 1;

}  // namespace

CQuentaUpdateDlg::CQuentaUpdateDlg(platform::Modules& modules, StartupSequence startup, HWND parent)
    : dialog::Dialog(IDD_QUENTAUPDATE_DIALOG, parent),
      m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))),
      m_rModules(modules),
      m_startup(std::move(startup)) {}

void CQuentaUpdateDlg::DoDataExchange(dialog::DataExchange& dx) {
  dialog::Dialog::DoDataExchange(dx);
  dx.AttachControl(IDC_PROGRESS, m_progress);
}

bool CQuentaUpdateDlg::OnInitDialog() {
  dialog::Dialog::OnInitDialog();
  ::SendMessageA(Hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  ::SendMessageA(Hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
  // The worker only publishes its progress while it copies; the bar follows
  // it from here at a human pace. The timer ends with the window.
  ::SetTimer(Hwnd(), kProgressTimerId, kProgressIntervalMs, nullptr);
  // Without a start-up sequence the dialog simply stays open.
  return m_startup ? m_startup(*this) : true;
}

void CQuentaUpdateDlg::OnTimer(UINT_PTR id) {
  if (id != kProgressTimerId) return;
  // The bar moves only when there is a position to show.
  if (const std::optional<std::uint32_t> position = m_pRun->progress.PositionToShow())
    m_progress.SetPos(static_cast<int>(*position));
}

bool CQuentaUpdateDlg::MayClose() {
  // A refused close beeps, and the dialog stays as it is.
  if (CloseOnCancel(*this, *m_pRun, m_rModules)) return true;
  ::MessageBeep(MB_ICONEXCLAMATION);
  return false;
}

void CQuentaUpdateDlg::OnOK() {
  if (MayClose()) dialog::Dialog::OnOK();
}

void CQuentaUpdateDlg::OnCancel() {
  if (MayClose()) dialog::Dialog::OnCancel();
}

bool CQuentaUpdateDlg::OnPaint() {
  // Draws only when minimised; otherwise it paints nothing and returns false.
  if (!::IsIconic(Hwnd())) return false;
  PAINTSTRUCT paint;
  HDC dc = ::BeginPaint(Hwnd(), &paint);
  ::SendMessageA(Hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int iconWidth = ::GetSystemMetrics(SM_CXICON);
  const int iconHeight = ::GetSystemMetrics(SM_CYICON);
  RECT client;
  ::GetClientRect(Hwnd(), &client);
  // Adding 1 rounds the centring up: a 33-pixel client and a 32-pixel icon give x = 1.
  const int x = (client.right - client.left - iconWidth + 1) / 2;
  const int y = (client.bottom - client.top - iconHeight + 1) / 2;
  ::DrawIcon(dc, x, y, m_hIcon);
  ::EndPaint(Hwnd(), &paint);
  return true;
}

// The icon also serves as the drag image of the minimised window.
HCURSOR CQuentaUpdateDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }
