#pragma once
// The start-up sequence of the update dialog: run once on the user-interface
// thread when the dialog opens, it finds the installation, applies the
// administrator gate, inspects the marker file and the payload, refuses old
// Windows versions, prepares the process list, creates the folders the
// installation needs, checks that the main program can be replaced, asks
// for the network warning and starts the worker.
#include <functional>

#include "core/RunLog.h"
#include "core/RunState.h"
#include "core/UpdateDialogState.h"
#include "payload/OpenedPayload.h"
#include "platform/Platform.h"

// Runs the steps in their order. Every refusal shows its message, records
// the run's exit code in `run`, closes the dialog (OK or cancel, as the step
// says) and ends the sequence; what earlier steps created stays. The
// installation, the plan and the flags go to `log`. Returns true when
// `startWorker` started the worker (it is called last, after every member
// of `dlg` and every start-up global is written), false when the dialog was
// closed.
bool RunStartupSequence(UpdateDialogState& dlg, platform::Platform& sys, const OpenedPayload& payload, RunState& run,
                        RunLog& log, const std::function<bool()>& startWorker);
