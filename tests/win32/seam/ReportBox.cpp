// Shows a worker's error report the way the Updater does: the update dialog
// (template 102) opens, a worker thread reports a failure with the ending
// form and ends its run, and the program ends with the worker's exit code.
// Driven by the UI robot, which reads the error box back.
#include <windows.h>
#include <process.h>

#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32UserInterface.h"
#include "dialog/Dialog.h"
#include "res/resource.h"
#include "core/RunState.h"
#include "core/UpdateDialogState.h"
#include "install/Worker.h"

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
    platform::Win32UserInterface ui(self.Hwnd());
    platform::Win32Platform real(ui);
    // A refused payload is the worker's first report; the reason is fixed,
    // since the system's own texts depend on the prefix's locale.
    OpenedPayload payload;
    payload.packed = true;
    payload.refusal = "Datei C:\\Programme\\Kalmtor\\bin\\Kälte.dll konnte nicht geschrieben werden!\n"
                      "Fehlergrund(5): Zugriff verweigert\r\n";
    RunLog noLog(real.files, real.system, "");
    return static_cast<unsigned>(RunWorker(self, RunOptions{}, self.run, real.platform, payload, noLog));
  }

  HANDLE worker_ = nullptr;

 public:
  RunState run;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  ReportDialog dlg;
  dlg.DoModal();
  return dlg.run.WorkerDone() ? static_cast<int>(dlg.workerExitCode) : 3;
}
