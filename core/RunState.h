#pragma once
// The one decision the user-interface thread and the worker share: who owns
// the rest of the run. A close by the user and the start of the copy are each
// one atomic step on this state, so exactly one of them wins.
#include <atomic>

#include "core/CopyProgress.h"

class RunState {
 public:
  enum class Phase { Waiting, Copying, WorkerDone, ClosedByUser };

  // Worker, when the wait for running product programs is over and before
  // any file is opened: true when the copy may start now. False when the
  // user closed the dialog first; the worker then ends without touching the
  // dialog again.
  bool BeginCopy();

  // User-interface thread, on a close by the user (Escape, close box, Enter,
  // a close message): true when the dialog may end. A close while the worker
  // still waits wins for good (the copy never starts); a close while the
  // worker copies is refused; after the worker has finished it is allowed.
  bool RequestUserClose();

  // Worker, at the very end of its run: marks the worker done. False when
  // the user closed during the wait, so nobody waits for a closing message.
  bool FinishWorker();

  // The worker has finished its run (the dialog's m_bWorkerDone).
  bool WorkerDone() const { return phase() == Phase::WorkerDone; }

  Phase phase() const { return phase_.load(); }

  // The bytes the worker has written, for the dialog's bar.
  CopyProgress progress;

 private:
  std::atomic<Phase> phase_{Phase::Waiting};
};
