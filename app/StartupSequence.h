#pragma once
// The start-up sequence of the update dialog: run once on the user-interface
// thread when the dialog opens, it finds the installation, applies the
// administrator gate, inspects the marker file and the payload, refuses old
// Windows versions, prepares the process list, creates the folders the
// installation needs, checks that the main program can be replaced, asks
// for the network warning and starts the worker.
#include <functional>

#include "core/UpdateDialogState.h"
#include "payload/OpenedPayload.h"
#include "platform/Platform.h"

// Runs the steps in their order. Every refusal shows its message, closes the
// dialog (OK or cancel, as the step says) and ends the sequence; what earlier
// steps created stays. Returns true when `startWorker` started the worker
// (it is called last, after every member of `dlg` and every start-up global
// is written), false when the dialog was closed.
bool RunStartupSequence(UpdateDialogState& dlg, platform::Platform& sys, const OpenedPayload& payload,
                        const std::function<bool()>& startWorker);
