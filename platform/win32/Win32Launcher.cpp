#include "platform/win32/Win32Launcher.h"

#include <windows.h>

#include <vector>

namespace platform {

namespace {

static_assert(platform::kStillActive == STILL_ACTIVE);
static_assert(platform::kCreateDefaultErrorMode == CREATE_DEFAULT_ERROR_MODE);
static_assert(platform::kNormalPriorityClass == NORMAL_PRIORITY_CLASS);

HANDLE ToHandle(platform::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

platform::StartResult Win32Launcher::StartProcess(const char* applicationName, const std::string& commandLine,
                                                  std::uint32_t flags, const std::string& currentFolder) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  ::GetStartupInfoA(&startup);
  PROCESS_INFORMATION process{};
  // CreateProcessA may write into its command line.
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  writable.push_back('\0');
  if (!::CreateProcessA(applicationName, writable.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        currentFolder.c_str(), &startup, &process))
    return {platform::kNullHandle, ::GetLastError()};
  ::CloseHandle(process.hThread);
  return {reinterpret_cast<platform::Handle>(process.hProcess), platform::kErrorSuccess};
}

platform::Error Win32Launcher::ExitCode(platform::Handle process, std::uint32_t& code) {
  DWORD exit = 0;
  if (!::GetExitCodeProcess(ToHandle(process), &exit)) return ::GetLastError();
  code = exit;
  return platform::kErrorSuccess;
}

platform::Error Win32Launcher::WaitForProcess(platform::Handle process) {
  if (::WaitForSingleObject(ToHandle(process), INFINITE) == WAIT_FAILED) return ::GetLastError();
  return platform::kErrorSuccess;
}

void Win32Launcher::CloseProcess(platform::Handle process) { ::CloseHandle(ToHandle(process)); }

}  // namespace platform
