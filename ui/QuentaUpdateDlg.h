#pragma once
// The update dialog: the Updater's only window (template 102). It shows the
// notice or the progress bar that the worker drives, paints its icon when
// minimised and closes when told to.
#include <windows.h>

#include <functional>
#include <memory>

#include "core/RunState.h"
#include "core/UpdateDialogState.h"
#include "dialog/Controls.h"
#include "dialog/Dialog.h"
#include "platform/Processes.h"

class CQuentaUpdateDlg : public dialog::Dialog, public UpdateDialogState {
 public:
  // The start-up sequence, run on the user-interface thread when the dialog
  // opens (after its icons are set). It starts the worker and returns true,
  // or closes the dialog itself when a check refuses the run and returns
  // false.
  using StartupSequence = std::function<bool(CQuentaUpdateDlg&)>;

  // Builds the dialog from template 102 with the state record at its
  // defaults and loads icon 128. `modules` frees the process-listing library
  // on close; it must outlive the dialog.
  CQuentaUpdateDlg(platform::Modules& modules, StartupSequence startup, HWND parent = nullptr);

  // Shared with the worker, which may outlive the dialog object.
  std::shared_ptr<RunState> m_pRun = std::make_shared<RunState>();
  dialog::ProgressControl m_progress;
  HICON m_hIcon;

  // The close paths, also for the start-up sequence's refusals.
  void OnOK() override;
  void OnCancel() override;

 protected:
  // Sets the large and then the small icon, then runs the start-up sequence.
  // False when the sequence ended the dialog (the focus is then not set),
  // true when the dialog stays open.
  bool OnInitDialog() override;
  // Paints the icon centred in the client area when minimised.
  bool OnPaint() override;
  HCURSOR OnQueryDragIcon() override;
  // Attaches control 1001 to m_progress.
  void DoDataExchange(dialog::DataExchange& dx) override;
  // The progress timer: moves the bar to the bytes the worker has published.
  void OnTimer(UINT_PTR id) override;

 private:
  // Escape, the close box, WM_CLOSE and Enter: refused while the worker
  // writes files; frees the process-listing library once it has finished.
  bool MayClose();

  platform::Modules& m_rModules;
  StartupSequence m_startup;
};
