#pragma once
// One Updater at a time on the machine, whatever its version and session,
// taken right at the start and held until the process ends. A second Updater
// changes nothing. An ordinary user can neither block the lock nor pass for
// an Updater: the lock lives where only administrators reach.
#include <memory>
#include <optional>
#include <string>

#include "platform/Platform.h"

// The mutex in the private namespace whose boundary is the Administrators
// group (Vista and later, elevated).
inline constexpr const char* kSingleUpdaterNamespace = "QuentaUpdate";
inline constexpr const char* kSingleUpdaterMutexName = "Kalmtor";
// Where the system lacks private namespaces: a file held without sharing in
// the administrators' own folder (AdminOnlyFolder).
inline constexpr const char* kSingleUpdaterLockFile = "QuentaUpdate.lock";
// A run without the Administrators group can reach neither: the public name,
// which any user may take first, so only such a run can be kept waiting.
inline constexpr const char* kSingleUpdaterMutex = "Global\\QuentaUpdate.Kalmtor";

class SingleUpdater {
 public:
  explicit SingleUpdater(platform::Platform& sys) : sys_(sys) {}
  ~SingleUpdater() { Release(); }
  SingleUpdater(const SingleUpdater&) = delete;
  SingleUpdater& operator=(const SingleUpdater&) = delete;

  // True when this run holds the lock now (also when an Updater that was
  // killed left it abandoned). False when another Updater holds it, or when
  // it cannot be asked for at all (taken for another Updater's): `Error()`
  // then tells which. Tries the private namespace first; where the system
  // lacks the calls (127) the lock file; where this run is no administrator
  // (the namespace refused it with 5 or any code while the run holds user
  // rights only, or no lock file to be had) the public name.
  bool Take();

  // Lets the lock go before a restart under other credentials, whose
  // Updater must be able to take it. Safe when not held.
  void Release();

  bool Held() const { return held_ != nullptr || lockFile_ != nullptr; }

  // Why the last Take failed: 0 when another Updater holds the lock.
  platform::Error Error() const { return error_; }

  // Which lock the last Take asked for, for the log: "privater Namensraum
  // QuentaUpdate\Kalmtor", "Sperrdatei <path>" or "Global-Mutex <name>".
  const std::string& LockName() const { return lockName_; }

 private:
  bool TakeMutex(platform::MutexResult result, std::string name);
  // Taken or not when the lock file decided; none when it cannot be had.
  std::optional<bool> TakeLockFile();

  platform::Platform& sys_;
  std::unique_ptr<platform::HeldMutex> held_;
  std::unique_ptr<platform::File> lockFile_;
  std::string lockFilePath_;
  platform::Error error_ = platform::kErrorSuccess;
  std::string lockName_;
};
