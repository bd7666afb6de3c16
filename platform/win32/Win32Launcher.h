#pragma once
// Starting programs and waiting for them through kernel32, one system call
// per operation.
#include "platform/Launcher.h"

namespace platform {

class Win32Launcher : public platform::Launcher {
 public:
  // GetStartupInfoA and CreateProcessA as the interface says; the thread
  // handle is closed at once. The error is GetLastError.
  platform::StartResult StartProcess(const char* applicationName, const std::string& commandLine,
                                     std::uint32_t flags, const std::string& currentFolder) override;
  // The shell window's process token, duplicated, and CreateProcessWithTokenW
  // from advapi32 (looked up: Windows XP lacks it); ERROR_PRIVILEGE_NOT_HELD
  // (an Updater that is not elevated) counts as no desktop user to start as.
  platform::DesktopStartResult StartAsDesktopUser(const std::string& program, std::uint32_t flags,
                                                  const std::string& currentFolder) override;
  // GetExitCodeProcess; the error is GetLastError.
  platform::Error ExitCode(platform::Handle process, std::uint32_t& code) override;
  // WaitForSingleObject(INFINITE); GetLastError when it reports WAIT_FAILED.
  platform::Error WaitForProcess(platform::Handle process) override;
  // CloseHandle.
  void CloseProcess(platform::Handle process) override;
};

}  // namespace platform
