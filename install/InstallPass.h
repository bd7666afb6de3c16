#pragma once
// The file installation pass: the worker's main job. Waits until no product
// program runs, finds the installation, checks that the main executable can
// be replaced, writes every payload entry into the installation directory in
// index order with progress on the dialog's bar, and for a full update puts
// the staged executables in place.
#include <cstdint>

#include "core/RunLog.h"
#include "core/RunOptions.h"
#include "core/RunState.h"
#include "core/UpdateDialogState.h"
#include "install/InstallPaths.h"
#include "payload/PayloadContainer.h"
#include "platform/Platform.h"

// Ordinary files are written in pieces of this size.
inline constexpr std::uint32_t kWriteChunkSize = 65535;

// What the pass has done so far; the end of the run reads it also after the
// pass ended early, to tell the exit code.
struct PassReport {
  // The entry loop has begun: from here on the installation is changed.
  bool changing = false;
  // A product program still ran: a silent run's wait gave up, or the in-use
  // prompt for the main program was cancelled.
  bool programsRunning = false;
  // A link below the installation folder was met before the first change.
  bool linkRefused = false;
  // The pass went through to its end (the copy's counts and the undo's
  // outcome are in the run's CopyTally).
  bool finished = false;
};

// Runs the whole pass and returns when it is complete. The copy starts only
// when `run` says so after the wait (a close by the user during the wait
// wins; the pass then ends through EndWorker with 0 before any file is
// opened; so it does when a silent run's wait gives up). Before the first
// change the pass writes its journal (undo/Journal.h); old files are
// moved aside into backups instead of deleted. Every failure that ends the
// pass is shown to the user and ends it through EndWorker with -1; once the
// journal exists, the run is undone first (run.tally says how far) and
// the user is told. A path Windows cannot take or a disk too small for the
// update is refused before the first write. After the rename stage the
// journal is marked done and the backups and the journal are removed.
// Every entry, retry and rename goes to `log`; the bytes written are
// counted in `run`. `options` limit a silent run's wait. Returns the paths
// the pass wrote to.
InstallPaths RunInstallPass(const UpdateDialogState& dlg, const RunOptions& options, RunState& run,
                            platform::Platform& sys, const PayloadContainer& payload, RunLog& log, PassReport& report);
