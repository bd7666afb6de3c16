#pragma once
// Programs the user works with after the update (the main program, the CAD
// program's first start) run with the signed-in user's rights, never with
// the Updater's.
#include <string>

#include "core/RunLog.h"
#include "platform/Platform.h"

struct UserStartResult {
  platform::Handle process = platform::kNullHandle;  // the caller's to close
  platform::Error error = platform::kErrorSuccess;   // a start that failed
  bool leftOut = false;                              // nothing started on purpose
};

// Starts `program` with an empty command line in `folder` as the user of the
// desktop shell (Launcher::StartAsDesktopUser). Where there is no desktop
// user to start it as, a run that holds administrator rights (elevated, or
// the Administrators group; also when that cannot be told) starts nothing
// and writes why to `log` (leftOut); a run with a user's rights only starts
// it itself, with nothing to hand on. A failed start has a null process and
// the system's code.
UserStartResult StartAsSignedInUser(platform::Platform& sys, const std::string& program, const std::string& folder,
                                    RunLog& log);
