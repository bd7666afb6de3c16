#pragma once
// The worker thread of the update dialog.
class CQuentaUpdateDlg;

// Starts the worker thread with default security and stack size, detached
// (its handle is closed at once). The thread builds the Win32 side of the
// platform and the payload from the program's image and runs the worker on
// `dlg`, which must stay alive until the dialog has closed. Returns false
// when the thread could not be created; nothing runs then.
bool StartWorkerThread(CQuentaUpdateDlg& dlg);

// True when the worker has something to do: the program's image carries
// files to install, or a container so broken that the worker must say why
// nothing can be installed. The bare Updater (no entries) only shows its dialog.
bool ImagePayloadNeedsWorker();
