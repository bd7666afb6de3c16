#include "core/SingleUpdater.h"

bool SingleUpdater::Take() {
  if (held_) return true;
  platform::MutexResult result = system_.TakeMutex(kSingleUpdaterMutex);
  held_ = std::move(result.held);
  error_ = result.error;
  return held_ != nullptr;
}
