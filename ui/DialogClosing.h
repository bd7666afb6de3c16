#pragma once
// When the update dialog may close, and what it releases on the way.
#include "platform/Processes.h"
#include "ui/UpdateDialogState.h"

// True when a close request may end the dialog: always once the worker has
// finished (m_bWorkerDone, its own closing message); a close by the user
// (Escape, close box, WM_CLOSE, Enter) is refused while the worker writes
// payload files (m_bCopying), so the installation is never left half-written.
bool MayCloseDialog(const UpdateDialogState& state);

// The cancel path: returns false (and changes nothing) when the close is
// refused. Otherwise frees the process-listing library when the worker has
// finished and the handle is set, clears the handle so a second close cannot
// free it twice, and returns true: the dialog then ends with the cancel
// result.
bool CloseOnCancel(UpdateDialogState& state, platform::Modules& modules);
