#pragma once
// One Updater at a time on the machine, whatever its version and session: a
// mutex in the Global\ namespace, taken right at the start and held until
// the process ends. A second Updater changes nothing.
#include <memory>

#include "platform/System.h"

inline constexpr const char* kSingleUpdaterMutex = "Global\\QuentaUpdate.Kalmtor";

class SingleUpdater {
 public:
  explicit SingleUpdater(platform::System& system) : system_(system) {}

  // True when this run holds the mutex now (also when an Updater that was
  // killed left it abandoned). False when another Updater holds it, or when
  // it cannot be opened at all (a mutex of that name this process may not
  // open is taken for another Updater's): `Error()` then tells which.
  bool Take();

  // Lets the mutex go before a restart under other credentials, whose
  // Updater must be able to take it. Safe when not held.
  void Release() { held_.reset(); }

  bool Held() const { return held_ != nullptr; }

  // Why the last Take failed: 0 when another Updater holds the mutex.
  platform::Error Error() const { return error_; }

 private:
  platform::System& system_;
  std::unique_ptr<platform::HeldMutex> held_;
  platform::Error error_ = platform::kErrorSuccess;
};
