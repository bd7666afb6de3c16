/*
 * Starts a program with the desktop user's rights. Only when there is no desktop user does it
 * decide anything itself: a run with only a user's rights starts the program directly, and a run
 * holding administrator rights logs why and returns leftOut with a null process and no error.
 */
#include "install/UserStart.h"

#include "core/UserRights.h"
#include "install/ChildProcess.h"

UserStartResult StartAsSignedInUser(platform::Platform& sys, const std::string& program, const std::string& folder,
                                    RunLog& log) {
  const platform::DesktopStartResult asUser = sys.launcher.StartAsDesktopUser(program, kChildProcessFlags, folder);
  if (!asUser.noDesktopUser) return {asUser.process, asUser.error, false};
  if (!RunsWithUserRightsOnly(sys.security)) {
    log.Format("Nicht gestartet: %s (kein Desktop-Benutzer, und mit den Rechten des Updaters startet er nichts)",
               program.c_str());
    return {platform::kNullHandle, platform::kErrorSuccess, true};
  }
  const platform::StartResult started = sys.launcher.StartProcess(program.c_str(), "", kChildProcessFlags, folder);
  return {started.process, started.error, false};
}
