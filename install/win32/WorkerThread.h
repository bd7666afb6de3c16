#pragma once
// The worker thread of the update dialog.
#include <windows.h>

#include <memory>

#include "core/RunLog.h"
#include "core/RunOptions.h"
#include "core/RunState.h"
#include "core/UpdateDialogState.h"
#include "payload/OpenedPayload.h"

// Starts the worker thread with default security and stack size, detached
// (its handle is closed at once). The thread works on its own copy of
// `state`, `options` and `payload`, shares `run` and `log` with the dialog, and
// reaches the dialog only through messages to `dialog`, so it never touches
// the dialog object, which may be gone after a close by the user. Its boxes
// and programs go through the run's seam (RunPlatform). Returns false when
// the thread could not be created; nothing runs then.
bool StartWorkerThread(const UpdateDialogState& state, const RunOptions& options, std::shared_ptr<RunState> run,
                       std::shared_ptr<RunLog> log, HWND dialog, const OpenedPayload& payload);
