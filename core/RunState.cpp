#include "core/RunState.h"

bool RunState::BeginCopy() {
  Phase expected = Phase::Waiting;
  return phase_.compare_exchange_strong(expected, Phase::Copying);
}

bool RunState::RequestUserClose() {
  Phase expected = Phase::Waiting;
  if (phase_.compare_exchange_strong(expected, Phase::ClosedByUser)) return true;
  return expected != Phase::Copying;
}

bool RunState::FinishWorker() {
  Phase current = phase_.load();
  while (current != Phase::ClosedByUser) {
    if (phase_.compare_exchange_weak(current, Phase::WorkerDone)) return true;
  }
  return false;
}
