// A test program for the dialog layer and the Win32 user-interface side:
// it opens dialog template 102 and plays the roles of the user-interface
// thread and the worker, while the UI robot reads back every box and the
// dialog. It never stands in for the Updater's own logic.
#include <windows.h>

#include <thread>

#include "dialog/Application.h"
#include "dialog/Controls.h"
#include "dialog/DataExchange.h"
#include "dialog/Dialog.h"
#include "dialog/MessageBoxStyle.h"
#include "dialog/MessageBoxes.h"
#include "platform/win32/SystemLibraries.h"
#include "platform/win32/Win32UserInterface.h"
#include "res/resource.h"

namespace {

constexpr int kShowUiThreadBox = 5000;

class ProbeDialog : public dialog::Dialog {
 public:
  ProbeDialog() : dialog::Dialog(IDD_QUENTAUPDATE_DIALOG) {}
  ~ProbeDialog() override {
    if (m_worker.joinable()) m_worker.join();
  }

  dialog::ProgressControl m_progress;

 protected:
  bool OnInitDialog() override {
    dialog::Dialog::OnInitDialog();
    ::PostMessageA(Hwnd(), WM_COMMAND, kShowUiThreadBox, 0);
    return true;
  }

  void DoDataExchange(dialog::DataExchange& dx) override { dx.AttachControl(IDC_PROGRESS, m_progress); }

  bool OnCommand(int id, int, HWND) override {
    if (id != kShowUiThreadBox) return false;
    // On the user-interface thread: owned by the main window, default icon.
    dialog::ShowApplicationMessageBox("Meldung vom Oberfl\xE4" "chen-Thread", WithDefaultIcon(MB_OK));
    m_worker = std::thread([this] { RunWorker(); });
    return true;
  }

 private:
  void RunWorker() {
    platform::Win32UserInterface ui(Hwnd());
    ui.ShowControl(IDC_NOTICE, false);
    ui.ShowControl(IDC_PROGRESS, true);
    ui.SendToControl(IDC_PROGRESS, PBM_SETRANGE32, 0, 1000);
    ui.SendToControl(IDC_PROGRESS, PBM_SETPOS, 250, 0);
    const bool attached = m_progress.SetPos(400) == 250;  // the attached control is the same bar
    ui.ApplicationMessageBox(platform::BoxPurpose::Notice,
                             attached ? "Meldung vom Arbeitsthread" : "Fortschritt nicht verbunden", MB_OK);
    if (ui.DialogMessageBox(platform::BoxPurpose::Notice, "Fenster schlie\xDF" "en?", nullptr, MB_YESNO) == IDYES)
      ui.PostClose();
  }

  std::thread m_worker;
};

class ProbeApp : public dialog::Application {
 public:
  bool InitInstance() override {
    ProbeDialog dlg;
    SetMainWindow(&dlg);
    dlg.DoModal();
    SetMainWindow(nullptr);
    return false;
  }
};

ProbeApp theProbe;

}  // namespace

// Started as the Updater starts.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  platform::RestrictDllSearch();
  platform::PreloadSystemLibraries();
  return dialog::Application::Run(platform::RegisterCommonControls);
}
