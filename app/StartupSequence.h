#pragma once
// The start-up sequence of the update dialog: run once on the user-interface
// thread when the dialog opens, it finds the installation, applies the
// administrator gate, inspects the marker file and the payload, refuses old
// Windows versions, prepares the process list, creates the folders the
// installation needs, checks that the main program can be replaced, asks
// for the network warning and starts the worker.
#include <functional>

#include "core/PayloadCheck.h"
#include "core/RunLog.h"
#include "core/RunOptions.h"
#include "core/RunState.h"
#include "core/SingleUpdater.h"
#include "core/UpdateDialogState.h"
#include "payload/OpenedPayload.h"
#include "platform/Platform.h"

// Runs the steps in their order. Every refusal shows its message, records
// the run's exit code in `run`, closes the dialog (OK or cancel, as the step
// says) and ends the sequence; what earlier steps created stays. The
// installation, the plan and the flags go to `log`. Returns true when
// `startWorker` started the worker (it is called last, after every member
// of `dlg` and every start-up global is written), false when the dialog was
// closed. `check`, when given, is the payload's read-back already under way
// (else it is read back here); its answer is taken right after the
// administrator gate, before the first change. `single`, when given, is the
// one-Updater mutex, which a restart under other credentials lets go
// (RunAdminGate). `options`, when given, set the wait's limit (a silent
// run's /WAIT) before the repair of an interrupted run undoes it.
bool RunStartupSequence(UpdateDialogState& dlg, platform::Platform& sys, const OpenedPayload& payload, RunState& run,
                        RunLog& log, const std::function<bool()>& startWorker, PayloadCheck* check = nullptr,
                        SingleUpdater* single = nullptr, const RunOptions* options = nullptr);
