#pragma once
// The file installation pass: the worker's main job. Waits until no product
// program runs, finds the installation, checks that the main executable can
// be replaced, writes every payload entry into the installation directory in
// index order with progress on the dialog's bar, and for a full update puts
// the staged executables in place.
#include <cstdint>

#include "payload/PayloadContainer.h"
#include "platform/Platform.h"
#include "ui/UpdateDialogState.h"

// Ordinary files are written in pieces of this size, each followed by a
// progress update.
inline constexpr std::uint32_t kWriteChunkSize = 65535;

// Runs the whole pass and returns when it is complete. Every failure that
// ends the pass has been shown to the user and ends the worker through
// AbortWorker (m_bWorkerDone, WM_CLOSE, WorkerExit{-1}); nothing is rolled
// back. m_bCopying is set from the end of the wait until the pass returns or
// aborts.
void RunInstallPass(UpdateDialogState& dlg, platform::Platform& sys, const PayloadContainer& payload);
