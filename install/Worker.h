#pragma once
// The worker thread's work, independent of how the thread is started.
#include "core/RunState.h"
#include "core/UpdateDialogState.h"
#include "payload/OpenedPayload.h"
#include "platform/Platform.h"

// Runs the worker's whole job on its own copy of the dialog state: reports a
// refused payload, or runs the file installation pass and what follows it.
// Every way out, success, a reported failure or anything unexpected, ends in
// FinishWorker, the worker's last touch of the dialog. Returns the thread's
// exit code: 0 after success or a close by the user during the wait, -1
// after a failure. Never throws.
int RunWorker(const UpdateDialogState& dlg, RunState& run, platform::Platform& sys, const OpenedPayload& payload);

// The one end of a run: marks the worker done, then posts WM_CLOSE to the
// dialog, so the dialog sees the flag set when it handles the close. After a
// close by the user during the wait nothing is posted: the dialog is gone.
void FinishWorker(RunState& run, platform::Platform& sys);
