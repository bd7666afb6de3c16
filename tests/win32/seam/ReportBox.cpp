// Shows a worker's error report the way the Updater does: the update dialog
// (template 102) opens, a worker thread formats a failure, reports it with the
// ending form, and the program ends with the worker's exit code. Driven by
// the UI robot, which reads the error box back.
#include <windows.h>
#include <process.h>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32UserInterface.h"
#include "dialog/Dialog.h"
#include "res/resource.h"
#include "ui/ErrorReport.h"
#include "ui/UpdateDialogState.h"

namespace {

class ReportDialog : public dialog::Dialog, public UpdateDialogState {
 public:
  ReportDialog() : dialog::Dialog(IDD_QUENTAUPDATE_DIALOG) {}

  DWORD workerExitCode = 0;

 protected:
  bool OnInitDialog() override {
    dialog::Dialog::OnInitDialog();
    worker_ = reinterpret_cast<HANDLE>(::_beginthreadex(nullptr, 0, &ReportDialog::Worker, this, 0, nullptr));
    return true;
  }

  void OnCancel() override {
    if (worker_ != nullptr) {
      ::WaitForSingleObject(worker_, 10000);
      ::GetExitCodeThread(worker_, &workerExitCode);
      ::CloseHandle(worker_);
      worker_ = nullptr;
    }
    dialog::Dialog::OnCancel();
  }

 private:
  // The worker's top: the report unwinds to here and its code becomes the
  // thread's exit code; nothing escapes the thread routine.
  static unsigned __stdcall Worker(void* context) {
    auto& self = *static_cast<ReportDialog*>(context);
    platform::Win32UserInterface ui(self);
    platform::Win32Platform real(ui);
    try {
      // A fixed reason: the system's own text depends on the prefix's locale.
      FormatErrorText("Datei %s konnte nicht geschrieben werden!\nFehlergrund(%d): %s",
                      "C:\\Programme\\Kalmtor\\bin\\Kälte.dll", 5, "Zugriff verweigert\r\n");
      ReportError(self, real.platform, true);
    } catch (const WorkerExit& exit) {
      return static_cast<unsigned>(exit.exitCode);
    } catch (...) {
      return 2;
    }
    return 0;
  }

  HANDLE worker_ = nullptr;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ReportDialog dlg;
  dlg.DoModal();
  return dlg.m_bWorkerDone == 1 ? static_cast<int>(dlg.workerExitCode) : 3;
}
