#pragma once
// The worker thread's work, independent of how the thread is started.
#include "core/RunLog.h"
#include "core/RunOptions.h"
#include "core/RunState.h"
#include "core/UpdateDialogState.h"
#include "install/InstallPass.h"
#include "payload/OpenedPayload.h"
#include "platform/Platform.h"

// Runs the worker's whole job on its own copy of what the start-up decided
// (`dlg`: the installation folder, the kind of update, the start-up's
// answers), as the run's `options` ask: reports a refused payload; makes
// sure the App Paths entry still names that folder (else the start-up's box
// for no installation, and 1605); then runs the
// file installation pass below that folder and what follows it.
// Every way out, success, a reported failure or anything unexpected, ends in
// FinishWorker with what happened (WorkerOutcomeOf), the worker's last
// touch of the dialog; a copy that began logs its figures on every way out
// ("Kopie beendet" or "Kopie abgebrochen"). Returns the thread's exit code: 0 after success, a
// close by the user during the wait or a silent wait that gave up, -1 after
// a failure. Never throws.
int RunWorker(const UpdateDialogState& dlg, const RunOptions& options, RunState& run, platform::Platform& sys,
              const OpenedPayload& payload, RunLog& log);

// What the worker's run did, from what the pass did (`report`, and the
// figures of the run's CopyTally), whether the worker ended in a failure,
// how the steps after the copy went (`afterCopy`) and whether the
// installation was gone when the worker looked (`notInstalled`). The code
// follows from it in one place (ExitCodeFor).
WorkerOutcome WorkerOutcomeOf(const PassReport& report, const CopyTally::Figures& copy, bool failed,
                              AfterCopyOutcome afterCopy = AfterCopyOutcome::Done, bool notInstalled = false);

// The one end of a run: marks the worker done with `outcome`, then posts
// WM_CLOSE to the dialog, so the dialog sees the flag set when it handles
// the close. After a close by the user during the wait nothing is posted:
// the dialog is gone, and the run keeps the user's kCancelled.
void FinishWorker(RunState& run, platform::Platform& sys, const WorkerOutcome& outcome);
