#pragma once
// System facts, error texts, the real clocks and the environment through
// kernel32.
#include "platform/System.h"

namespace platform {

class Win32System : public platform::System {
 public:
  // GetVersionExA with OSVERSIONINFOA; false when the query fails.
  bool GetVersion(platform::OsVersion& version) override;
  // FormatMessageA from the system table, user's default language, inserts
  // left as they stand; the text with its line end, empty when there is none.
  std::string SystemErrorText(platform::Error code) override;
  // Sleep.
  void Sleep(std::uint32_t milliseconds) override;
  // VerifyVersionInfoW on major, minor and service pack, greater-or-equal.
  bool IsWindowsAtLeast(std::uint32_t major, std::uint32_t minor, std::uint32_t servicePack) override;
  // GetTickCount.
  std::uint32_t TickCount() override;
  // GetCommandLineA.
  std::string CommandLine() override;
  // GetLocalTime.
  platform::LocalTime LocalTimeNow() override;
  // GetEnvironmentVariableA, its result as it comes.
  std::uint32_t EnvironmentVariable(const char* name, char* buffer, std::uint32_t size) override;
  // SHGetFolderPathA(CSIDL_COMMON_APPDATA).
  Error CommonAppDataFolder(std::string& folder) override;
  // CreateMutexA, then WaitForSingleObject(0).
  platform::MutexResult TakeMutex(const std::string& name) override;
  platform::MutexResult TakeAdminMutex(const std::string& namespaceName, const std::string& mutexName) override;
  // GetSystemWindowsDirectoryA.
  std::string WindowsFolder() override;
};

}  // namespace platform
