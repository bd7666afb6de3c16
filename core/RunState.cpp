/*
 * Each transition is one compare-and-swap on the phase and exit code together, accepted only from
 * the expected phase. The first transition wins, and its code is the run's.
 */
#include "core/RunState.h"

bool RunState::Move(Phase from, Phase to, ExitCode code) {
  State expected = state_.load();
  while (expected.phase == from) {
    // `compare_exchange_weak` may fail spuriously or reload `expected`; the loop re-checks the
    // phase each time.
    if (state_.compare_exchange_weak(expected, State{to, code})) return true;
  }
  return false;
}

bool RunState::BeginCopy() { return Move(Phase::Waiting, Phase::Copying, ExitCode::kRefused); }

bool RunState::RequestUserClose() {
  if (Move(Phase::Waiting, Phase::ClosedByUser, ExitCode::kCancelled)) return true;
  // A failed move means the run has left Waiting: a close is refused only while copying.
  return CurrentPhase() != Phase::Copying;
}

bool RunState::EndStartup(ExitCode code) { return Move(Phase::Waiting, Phase::StartupEnded, code); }

bool RunState::FinishWorkerWith(ExitCode code) {
  State current = state_.load();
  while (current.phase == Phase::Waiting || current.phase == Phase::Copying) {
    if (state_.compare_exchange_weak(current, State{Phase::WorkerDone, code})) return true;
  }
  return false;
}

bool RunState::FinishWorker(const WorkerOutcome& outcome) {
  if (CurrentPhase() != Phase::Waiting && CurrentPhase() != Phase::Copying) return false;
  // `outcome_` is written before the swap that publishes WorkerDone.
  outcome_ = outcome;
  return FinishWorkerWith(ExitCodeFor(outcome));
}
