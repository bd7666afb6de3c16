#pragma once
// The one decision the user-interface thread and the worker share: who owns
// the rest of the run, and how it ended. A close by the user, the start of
// the copy and every ending are each one atomic step on this state, so
// exactly one of them wins and the exit code is the winner's.
#include <atomic>
#include <cstdint>

#include "core/CopyTally.h"
#include "core/ExitCode.h"

#include "core/CopyProgress.h"

class RunState {
 public:
  enum class Phase : std::uint8_t { Waiting, Copying, WorkerDone, ClosedByUser, StartupEnded };

  // Worker, when the wait for running product programs is over and before
  // any file is opened: true when the copy may start now. False when the
  // user closed the dialog first; the worker then ends without touching the
  // dialog again.
  bool BeginCopy();

  // User-interface thread, on a close by the user (Escape, close box, Enter,
  // a close message): true when the dialog may end. A close while the worker
  // still waits wins for good (the copy never starts) and ends the run with
  // kCancelled; a close while the worker copies is refused; after the
  // worker or the start-up has ended the run it is allowed and changes
  // nothing.
  bool RequestUserClose();

  // User-interface thread, when the start-up ends the run before the worker
  // exists (a refusal, a cancel, a restart): records `code` and returns
  // true. The first end recorded stays: false when the run had already
  // ended, so a silent run's own answer is not overwritten by what the
  // start-up does after it.
  bool EndStartup(ExitCode code);

  // Worker, at the very end of its run: marks the worker done with what
  // happened; the code follows from it (ExitCodeFor), and the outcome is kept
  // for the end of the run, which writes the detection value when the update
  // is installed. False when the user closed during the wait (the run keeps
  // kCancelled), so nobody waits for a closing message.
  bool FinishWorker(const WorkerOutcome& outcome);

  // What the worker reported; meaningful once WorkerDone() is true.
  const WorkerOutcome& Outcome() const { return outcome_; }

  // The worker has finished its run (the dialog's m_bWorkerDone).
  bool WorkerDone() const { return CurrentPhase() == Phase::WorkerDone; }

  Phase CurrentPhase() const { return state_.load().phase; }

  // How the run ended; kRefused while nobody has ended it.
  ExitCode EndCode() const { return state_.load().code; }

  // Worker: bytes written to the installation (CopyTally).
  void CountWritten(std::uint64_t bytes) { tally.CountBytes(bytes); }
  std::uint64_t BytesWritten() const { return tally.Read().bytes; }

  // What the copy did, for the log's line at its end and the run's last line.
  CopyTally tally;

  // The bytes the worker has written, for the dialog's bar.
  CopyProgress progress;

 private:
  struct State {
    Phase phase;
    ExitCode code;
  };

  // Marks the worker done with `code`, from Waiting or Copying.
  bool FinishWorkerWith(ExitCode code);

  // Moves from `from` to {to, code}; false when the phase was not `from`.
  bool Move(Phase from, Phase to, ExitCode code);

  std::atomic<State> state_{State{Phase::Waiting, ExitCode::kRefused}};
  // Written by the worker before the phase moves to WorkerDone, read only
  // after that move has been seen.
  WorkerOutcome outcome_;
};
