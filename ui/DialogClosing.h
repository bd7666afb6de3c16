#pragma once
// When the update dialog may close, and what it releases on the way.
#include "core/RunState.h"
#include "core/UpdateDialogState.h"
#include "platform/Processes.h"

// The cancel path (Escape, the close box, WM_CLOSE) and the Enter key. The
// worker's own closing message always closes (it has marked itself done
// first); a close by the user while the worker still waits for running
// product programs closes for good, so the copy never starts; a close while
// the worker copies is refused (returns false, nothing changes), so the
// installation is never left half-written. When the dialog may close and
// the worker has finished, frees the process-listing library and clears the
// handle so a second close cannot free it twice.
bool CloseOnCancel(UpdateDialogState& state, RunState& run, platform::Modules& modules);
