#include "core/SingleUpdater.h"

#include "core/RunLog.h"
#include "core/UserRights.h"

bool SingleUpdater::TakeMutex(platform::MutexResult result, std::string name) {
  held_ = std::move(result.held);
  error_ = result.error;
  lockName_ = std::move(name);
  return held_ != nullptr;
}

std::optional<bool> SingleUpdater::TakeLockFile() {
  const std::string folder = AdminOnlyFolder(sys_);
  if (folder.empty()) return std::nullopt;
  const std::string path = folder + "\\" + kSingleUpdaterLockFile;
  // No sharing at all: a second Updater's open fails with 32 while this run
  // holds it. Users may only read in that folder, and only when no Updater
  // holds the file, which is removed when the run lets it go.
  platform::OpenResult opened = sys_.files.OpenNoFollow(path, platform::kGenericRead | platform::kGenericWrite, 0,
                                                        platform::kOpenAlways);
  if (!opened.file && opened.error != platform::kErrorSharingViolation) return std::nullopt;
  lockName_ = "Sperrdatei " + path;
  error_ = platform::kErrorSuccess;
  lockFile_ = std::move(opened.file);
  if (lockFile_) lockFilePath_ = path;
  return lockFile_ != nullptr;
}

bool SingleUpdater::Take() {
  if (Held()) return true;
  platform::MutexResult admin = sys_.system.TakeAdminMutex(kSingleUpdaterNamespace, kSingleUpdaterMutexName);
  const std::string adminName = std::string("privater Namensraum ") + kSingleUpdaterNamespace + "\\" +
                                kSingleUpdaterMutexName;
  const bool noNamespace = admin.error == platform::kErrorProcNotFound;
  // A run without the Administrators group may not enter the namespace.
  const bool notAdministrator = admin.error != platform::kErrorSuccess && !noNamespace &&
                                (admin.error == platform::kErrorAccessDenied || RunsWithUserRightsOnly(sys_.security));
  if (!noNamespace && !notAdministrator) return TakeMutex(std::move(admin), adminName);
  if (noNamespace)
    if (const std::optional<bool> taken = TakeLockFile()) return *taken;
  return TakeMutex(sys_.system.TakeMutex(kSingleUpdaterMutex), std::string("Global-Mutex ") + kSingleUpdaterMutex);
}

void SingleUpdater::Release() {
  held_.reset();
  if (!lockFile_) return;
  lockFile_.reset();
  // Another Updater may have opened it in between: then it stays, held.
  sys_.files.Delete(lockFilePath_);
}
