// The window classes' own decisions, run from their templates under Wine:
// what the update dialog's initialisation reports, and what the login dialog
// leaves behind of a password.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "dialog/Dialog.h"
#include "platform/win32/Win32Modules.h"
#include "res/resource.h"
#include "ui/Admin.h"
#include "ui/QuentaUpdateDlg.h"

namespace {

// Opens the update dialog with a given start-up and records what its
// initialisation returned; the dialog then closes at once.
class UpdateDialogProbe : public CQuentaUpdateDlg {
 public:
  UpdateDialogProbe(platform::Modules& modules, StartupSequence startup) : CQuentaUpdateDlg(modules, std::move(startup)) {}
  std::optional<bool> initResult;

 protected:
  bool OnInitDialog() override {
    initResult = CQuentaUpdateDlg::OnInitDialog();
    ::PostMessageA(Hwnd(), WM_COMMAND, IDCANCEL, 0);
    return *initResult;
  }
};

struct InitCase {
  const char* name;
  bool hasStartup;
  bool startupKeepsDialog;
  bool expected;
};

class UpdateDialogInitTest : public ::testing::TestWithParam<InitCase> {};

// Tests that the dialog's initialisation reports false exactly when the
// start-up sequence ended the dialog, and true when it stays open (also for
// an unpacked Updater without a sequence).
TEST_P(UpdateDialogInitTest, ReportsWhetherTheDialogStaysOpen) {
  const InitCase& c = GetParam();
  platform::Win32Modules modules;
  CQuentaUpdateDlg::StartupSequence startup;
  if (c.hasStartup) startup = [&c](CQuentaUpdateDlg&) { return c.startupKeepsDialog; };
  UpdateDialogProbe dialog(modules, startup);
  EXPECT_NE(dialog.DoModal(), -1);
  ASSERT_TRUE(dialog.initResult.has_value());
  EXPECT_EQ(*dialog.initResult, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Startups, UpdateDialogInitTest,
                         ::testing::Values(InitCase{"WorkerStarted", true, true, true},
                                           InitCase{"Refused", true, false, false},
                                           InitCase{"Unpacked", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Plays the worker's part before the copy (the bar shown with its range and
// position 0) and then only publishes a count, as the worker does while it
// copies; reads the bar back on a timer of its own until it shows the count
// or two seconds have passed, then closes.
class ProgressProbe : public CQuentaUpdateDlg {
 public:
  static constexpr UINT_PTR kCheckTimer = 99;
  static constexpr int kPublished = 600;

  explicit ProgressProbe(platform::Modules& modules)
      : CQuentaUpdateDlg(modules, [](CQuentaUpdateDlg& dlg) {
          ::ShowWindow(dlg.GetDlgItem(IDC_PROGRESS), SW_SHOW);
          dlg.m_progress.SetRange32(0, 1000);
          dlg.m_progress.SetPos(0);
          dlg.m_pRun->progress.Publish(kPublished);
          ::SetTimer(dlg.Hwnd(), kCheckTimer, 100, nullptr);
          return true;
        }) {}

  int shown = -1;

 protected:
  void OnTimer(UINT_PTR id) override {
    CQuentaUpdateDlg::OnTimer(id);
    if (id != kCheckTimer) return;
    shown = static_cast<int>(::SendMessageA(GetDlgItem(IDC_PROGRESS), PBM_GETPOS, 0, 0));
    if (shown == kPublished || ++checks_ == 20) ::PostMessageA(Hwnd(), WM_COMMAND, IDCANCEL, 0);
  }

 private:
  int checks_ = 0;
};

// Tests that the dialog moves its bar to the count the worker publishes, on
// its own timer, without any message from the worker.
TEST(UpdateDialogProgressTest, TimerMovesTheBarToThePublishedCount) {
  platform::Win32Modules modules;
  ProgressProbe dialog(modules);
  EXPECT_NE(dialog.DoModal(), -1);
  EXPECT_EQ(dialog.shown, ProgressProbe::kPublished);
}

// Types a password and presses OK from inside the login dialog, and records
// the password control as OK leaves it.
class LoginProbe : public CAdmin {
 public:
  std::string controlAfterOk = "not read";

 protected:
  bool OnInitDialog() override {
    const bool focus = CAdmin::OnInitDialog();
    SetItemText(IDC_ADMIN_PASSWORD, "GeHeim");
    ::PostMessageA(Hwnd(), WM_COMMAND, IDOK, 0);
    return focus;
  }
  void OnOK() override {
    CAdmin::OnOK();
    controlAfterOk = ItemText(IDC_ADMIN_PASSWORD);
  }
};

// Tests that OK hands over the typed password and empties the password
// control, so the text does not stay in the window until it is destroyed.
TEST(LoginDialogTest, OkTakesThePasswordAndEmptiesItsControl) {
  LoginProbe login;
  login.m_strLogin = "anna";
  ASSERT_EQ(login.DoModal(), IDOK);
  EXPECT_EQ(login.m_strPassword, "GeHeim");
  EXPECT_EQ(login.m_strLogin, "administrator");
  EXPECT_EQ(login.controlAfterOk, "");
}

// A dialog whose handler throws: from its initialisation, or from the
// command its initialisation posts.
class ThrowingDialog : public dialog::Dialog {
 public:
  explicit ThrowingDialog(bool throwOnInit) : dialog::Dialog(IDD_NETZ_DIALOG), m_bThrowOnInit(throwOnInit) {}
  bool initReached = false;
  bool commandReached = false;

 protected:
  bool OnInitDialog() override {
    initReached = true;
    if (m_bThrowOnInit) throw std::runtime_error("init");
    ::PostMessageA(Hwnd(), WM_COMMAND, IDOK, 0);
    return true;
  }
  bool OnCommand(int, int, HWND) override {
    commandReached = true;
    throw std::runtime_error("command");
  }

 private:
  bool m_bThrowOnInit;
};

class HandlerExceptionTest : public ::testing::TestWithParam<bool> {};

// Tests that an exception from a dialog handler stops at the dialog
// procedure and ends the dialog with -1 instead of its ordinary result.
TEST_P(HandlerExceptionTest, EndsTheDialogWithMinusOne) {
  ThrowingDialog dialog(GetParam());
  EXPECT_EQ(dialog.DoModal(), -1);
  EXPECT_TRUE(dialog.initReached);  // the window existed: -1 is not a missing template
  EXPECT_EQ(dialog.commandReached, !GetParam());
  EXPECT_EQ(dialog.Hwnd(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerExceptionTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "OnInitDialog" : "OnCommand"; });

}  // namespace
