#pragma once
// The worker thread's work, independent of how the thread is started.
#include "payload/PayloadContainer.h"
#include "platform/Platform.h"
#include "ui/UpdateDialogState.h"

// Runs the file installation pass and ends the run: on success sets
// m_bWorkerDone, posts WM_CLOSE to the dialog and returns 0; after a failure
// (already shown and the dialog told to close) returns the exit code of the
// abort, -1. Other exceptions (out of memory) pass through to the caller.
int RunWorker(UpdateDialogState& dlg, platform::Platform& sys, const PayloadContainer& payload);
