#pragma once
// The file installation pass: the worker's main job. Waits until no product
// program runs, finds the installation, checks that the main executable can
// be replaced, writes every payload entry into the installation directory in
// index order with progress on the dialog's bar, and for a full update puts
// the staged executables in place.
#include <cstdint>

#include "core/RunState.h"
#include "core/UpdateDialogState.h"
#include "install/InstallPaths.h"
#include "payload/PayloadContainer.h"
#include "platform/Platform.h"

// Ordinary files are written in pieces of this size.
inline constexpr std::uint32_t kWriteChunkSize = 65535;

// Runs the whole pass and returns when it is complete. The copy starts only
// when `run` says so after the wait (a close by the user during the wait
// wins; the pass then throws WorkerExit{0} before any file is opened). Every
// failure that ends the pass has been shown to the user and throws
// WorkerExit{-1}; nothing is rolled back, but a path Windows cannot take or
// a disk too small for the update is refused before the first write.
// Returns the paths the pass wrote to.
InstallPaths RunInstallPass(const UpdateDialogState& dlg, RunState& run, platform::Platform& sys,
                    const PayloadContainer& payload);
