/*
 * Starts and tracks processes for the launcher seam. StartProcess runs a program directly with
 * this process's startup information. StartAsDesktopUser starts it with a primary token duplicated
 * from the shell window's process, so the child runs under the account that owns the desktop. Each
 * handle they return must later go to CloseProcess, after any ExitCode or WaitForProcess calls.
 * OwnedHandle holds the token and process handles so that every early return closes them.
 */
#include "platform/win32/Win32Launcher.h"

#include <windows.h>

#include <vector>

#include "platform/win32/SystemLibraries.h"

namespace platform {

namespace {

// These platform constants must equal the Windows values so that flags and codes pass through
// without conversion.
static_assert(platform::kStillActive == STILL_ACTIVE);
static_assert(platform::kCreateDefaultErrorMode == CREATE_DEFAULT_ERROR_MODE);
static_assert(platform::kNormalPriorityClass == NORMAL_PRIORITY_CLASS);

HANDLE ToHandle(platform::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

// Vista's narrower right; enough for the token of a process of the same session.
constexpr DWORD kProcessQueryLimitedInformation = 0x1000;

using CreateProcessWithTokenWFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR,
                                                      LPSTARTUPINFOW, LPPROCESS_INFORMATION);

// A kernel handle closed when the object goes away.
class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  // Gives the address for an output parameter; use it only while the handle is still null, or the
  // old handle is never closed.
  HANDLE* Receive() { return &handle_; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

// Code page 1252 text in the thread's ANSI code page as UTF-16.
std::vector<wchar_t> Wide(const std::string& text) {
  // length includes the terminator. If conversion fails, a one-character empty string is returned,
  // so data() always points at a terminated string.
  const int length = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0);
  std::vector<wchar_t> wide(length > 0 ? length : 1, L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, wide.data(), length);
  return wide;
}

// The shell of another account (the Updater restarted under typed
// credentials) lets an administrator in only with the debug privilege,
// which the administrator holds but has not enabled.
HANDLE OpenShellProcess(DWORD processId) {
  // The plain open comes first. Failure for any reason other than ERROR_ACCESS_DENIED returns null
  // and leaves that error as the last error.
  HANDLE process = ::OpenProcess(kProcessQueryLimitedInformation, FALSE, processId);
  if (process != nullptr || ::GetLastError() != ERROR_ACCESS_DENIED) return process;
  OwnedHandle ownToken;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, ownToken.Receive())) return nullptr;
  TOKEN_PRIVILEGES debug{};
  debug.PrivilegeCount = 1;
  debug.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges succeeds even when it grants nothing, so ERROR_NOT_ALL_ASSIGNED has to
  // be checked separately. Each of these failures is reported as access denied.
  if (!::LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &debug.Privileges[0].Luid) ||
      !::AdjustTokenPrivileges(ownToken.Get(), FALSE, &debug, 0, nullptr, nullptr) ||
      ::GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  process = ::OpenProcess(kProcessQueryLimitedInformation, FALSE, processId);
  // The open's error is saved, the debug privilege is disabled again, and the saved error is
  // restored, so the caller's GetLastError reports the open.
  const DWORD error = ::GetLastError();
  debug.Privileges[0].Attributes = 0;
  ::AdjustTokenPrivileges(ownToken.Get(), FALSE, &debug, 0, nullptr, nullptr);
  ::SetLastError(error);
  return process;
}

platform::DesktopStartResult NoDesktopUser() { return {platform::kNullHandle, platform::kErrorSuccess, true}; }
platform::DesktopStartResult Failed(DWORD error) { return {platform::kNullHandle, error, false}; }

}  // namespace

platform::DesktopStartResult Win32Launcher::StartAsDesktopUser(const std::string& program, std::uint32_t flags,
                                                               const std::string& currentFolder) {
  // When advapi32 does not export CreateProcessWithTokenW, there is no desktop-user start, and
  // that is not an error.
  const SystemLibrary advapi("advapi32.dll");
  const auto createWithToken = advapi.Find<CreateProcessWithTokenWFunction>("CreateProcessWithTokenW");
  if (createWithToken == nullptr) return NoDesktopUser();
  const HWND shell = ::GetShellWindow();
  DWORD shellProcessId = 0;
  // With no shell window, or no process behind it, there is no desktop user to start as.
  if (shell == nullptr || ::GetWindowThreadProcessId(shell, &shellProcessId) == 0 || shellProcessId == 0)
    return NoDesktopUser();

  OwnedHandle shellProcess(OpenShellProcess(shellProcessId));
  if (shellProcess.Get() == nullptr) return Failed(::GetLastError());
  OwnedHandle shellToken;
  if (!::OpenProcessToken(shellProcess.Get(), TOKEN_DUPLICATE, shellToken.Receive())) return Failed(::GetLastError());
  OwnedHandle userToken;
  constexpr DWORD kPrimaryAccess =
      TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;
  // CreateProcessWithTokenW needs a primary token, so the shell's token is duplicated as
  // TokenPrimary with the access rights that call requires.
  if (!::DuplicateTokenEx(shellToken.Get(), kPrimaryAccess, nullptr, SecurityImpersonation, TokenPrimary,
                          userToken.Receive()))
    return Failed(::GetLastError());

  std::vector<wchar_t> application = Wide(program);
  std::vector<wchar_t> folder = Wide(currentFolder);
  // lpCommandLine must be a writable buffer; this empty one passes no arguments beyond the
  // application name.
  wchar_t commandLine[1] = {L'\0'};
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // No environment block: the child gets the user's own, not the Updater's.
  if (!createWithToken(userToken.Get(), 0, application.data(), commandLine, flags | CREATE_UNICODE_ENVIRONMENT,
                       nullptr, folder.data(), &startup, &process)) {
    const DWORD error = ::GetLastError();
    // Only an elevated Updater holds the right to start with another token;
    // without it the Updater runs with the user's rights already.
    if (error == ERROR_PRIVILEGE_NOT_HELD) return NoDesktopUser();
    return Failed(error);
  }
  ::CloseHandle(process.hThread);
  // The caller owns the returned process handle; the third field is false because a process was
  // started.
  return {reinterpret_cast<platform::Handle>(process.hProcess), platform::kErrorSuccess, false};
}

// Copies this process's own startup information for the child. No handles are inherited, and the
// child inherits this process's environment because null is passed.
platform::StartResult Win32Launcher::StartProcess(const char* applicationName, const std::string& commandLine,
                                                  std::uint32_t flags, const std::string& currentFolder) {
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  ::GetStartupInfoA(&startup);
  PROCESS_INFORMATION process{};
  // CreateProcessA may write into its command line.
  std::vector<char> writable(commandLine.begin(), commandLine.end());
  // The terminator is appended because the vector copy of the string does not include one.
  writable.push_back('\0');
  if (!::CreateProcessA(applicationName, writable.data(), nullptr, nullptr, FALSE, flags, nullptr,
                        currentFolder.c_str(), &startup, &process))
    return {platform::kNullHandle, ::GetLastError()};
  ::CloseHandle(process.hThread);
  // The caller owns the process handle and must pass it to CloseProcess.
  return {reinterpret_cast<platform::Handle>(process.hProcess), platform::kErrorSuccess};
}

// While the process still runs, code is STILL_ACTIVE, which kStillActive matches as asserted
// above.
platform::Error Win32Launcher::ExitCode(platform::Handle process, std::uint32_t& code) {
  DWORD exit = 0;
  if (!::GetExitCodeProcess(ToHandle(process), &exit)) return ::GetLastError();
  code = exit;
  return platform::kErrorSuccess;
}

platform::Error Win32Launcher::WaitForProcess(platform::Handle process) {
  // Waits with no timeout, so this returns only after the process exits or the wait fails.
  if (::WaitForSingleObject(ToHandle(process), INFINITE) == WAIT_FAILED) return ::GetLastError();
  return platform::kErrorSuccess;
}

void Win32Launcher::CloseProcess(platform::Handle process) { ::CloseHandle(ToHandle(process)); }

}  // namespace platform
