#pragma once
// The update dialog: the Updater's only window (template 102). It shows the
// notice or the progress bar that the worker drives, paints its icon when
// minimised and closes when told to.
#include <windows.h>

#include "dialog/Controls.h"
#include "dialog/Dialog.h"
#include "platform/Processes.h"
#include "ui/UpdateDialogState.h"

class CQuentaUpdateDlg : public dialog::Dialog, public UpdateDialogState {
 public:
  // Builds the dialog from template 102 with the state record at its
  // defaults and loads icon 128. `modules` frees the process-listing library
  // on close; it must outlive the dialog.
  explicit CQuentaUpdateDlg(platform::Modules& modules, HWND parent = nullptr);

  dialog::ProgressControl m_progress;
  HICON m_hIcon;

 protected:
  // Sets the large and then the small icon, then runs the start-up sequence.
  bool OnInitDialog() override;
  // The Enter key (the hidden default button): refused while the worker
  // writes files, otherwise the usual OK handling.
  void OnOK() override;
  // Escape, the close box and WM_CLOSE: refused while the worker writes
  // files; frees the process-listing library once the worker has finished.
  void OnCancel() override;
  // Paints the icon centred in the client area when minimised.
  bool OnPaint() override;
  HCURSOR OnQueryDragIcon() override;
  // Attaches control 1001 to m_progress.
  void DoDataExchange(dialog::DataExchange& dx) override;

 private:
  // The start-up checks and the start of the worker thread; run on the
  // user-interface thread when the dialog opens. Closes the dialog itself
  // when a check refuses the run.
  void RunStartupSequence();

  platform::Modules& m_modules;
};
