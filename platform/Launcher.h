#pragma once
// Starting other programs and waiting for them: what the Updater needs to
// run an installer or a program after the copy.
#include <cstdint>
#include <string>

#include "platform/Errors.h"
#include "platform/Processes.h"

namespace platform {

// CreateProcessA creation flags.
inline constexpr std::uint32_t kCreateDefaultErrorMode = 0x04000000u;
inline constexpr std::uint32_t kNormalPriorityClass = 0x20u;

// The exit code GetExitCodeProcess reports while the process runs.
inline constexpr std::uint32_t kStillActive = 259;

struct StartResult {
  Handle process = kNullHandle;  // null on failure
  Error error = kErrorSuccess;
};

// A start as the signed-in desktop user.
struct DesktopStartResult {
  Handle process = kNullHandle;  // null on failure
  Error error = kErrorSuccess;
  // The way is not there: no desktop shell runs (as under Wine), the system
  // lacks the calls (before Vista), or the Updater is not elevated itself and
  // so has nothing to give up. Nothing was started.
  bool noDesktopUser = false;
};

class Launcher {
 public:
  virtual ~Launcher() = default;

  // CreateProcessA with the Updater's own start-up information
  // (GetStartupInfoA), `applicationName` (null: the program is the command
  // line's first word), a writable copy of `commandLine`, no security
  // attributes, no inherited handles, `flags`, the Updater's environment and
  // `currentFolder` as the child's current folder (the folder of the program
  // started, never the Updater's own, where a planted library may wait).
  // The thread handle is closed at once; the process handle is the caller's
  // to close. Fails with a null handle and the system's code: 2 (no such
  // program), 3 (no such folder, also for `currentFolder`), 193 (not a
  // program), 267 (`currentFolder` is not a folder).
  virtual StartResult StartProcess(const char* applicationName, const std::string& commandLine,
                                   std::uint32_t flags, const std::string& currentFolder) = 0;

  // Starts `program` with an empty command line as the user the desktop
  // shell runs as, with that user's token (not elevated, not the account of
  // a restart under other credentials) and environment: the shell window's
  // process (GetShellWindow, GetWindowThreadProcessId, OpenProcess), its
  // token duplicated as a primary token, CreateProcessWithTokenW looked up
  // at run time, `flags`, `currentFolder` as the child's current folder.
  // The process handle is the caller's to close. Reports noDesktopUser when
  // the way is not there; otherwise fails with a null handle and the
  // system's code: 2 (no such program), 5 (the shell's process or token
  // denied), 267 (`currentFolder` is not a folder).
  virtual DesktopStartResult StartAsDesktopUser(const std::string& program, std::uint32_t flags,
                                                const std::string& currentFolder) = 0;

  // GetExitCodeProcess: kStillActive while the process runs. Fails with the
  // system's code (6 for a handle that is not a process); `code` is then
  // left alone.
  virtual Error ExitCode(Handle process, std::uint32_t& code) = 0;

  // WaitForSingleObject without time-out: returns when the process has
  // ended. Fails with the system's code (6 for a bad handle) at once.
  virtual Error WaitForProcess(Handle process) = 0;

  // CloseHandle on a process handle from StartProcess. Never fails in a way
  // the logic could act on.
  virtual void CloseProcess(Handle process) = 0;
};

}  // namespace platform
