/*
 * Implements platform::System over kernel32, the shell folder lookup and the version-check calls,
 * most methods one call each with results copied into platform types. TakeMutex hands back a
 * Win32HeldMutex that owns the named mutex until it is destroyed, and LocalText owns the text
 * FormatMessageA allocates. The static_asserts pin platform::LocalTime to SYSTEMTIME's size and to
 * two of its field offsets.
 */
#include "platform/win32/Win32System.h"

#include <windows.h>
#include <shlobj.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

namespace {

// LocalTimeNow still copies field by field; these checks only hold the two layouts together.
static_assert(sizeof(platform::LocalTime) == sizeof(SYSTEMTIME));
static_assert(offsetof(platform::LocalTime, day) == offsetof(SYSTEMTIME, wDay));
static_assert(offsetof(platform::LocalTime, second) == offsetof(SYSTEMTIME, wSecond));

// A buffer FormatMessageA allocated; freed with LocalFree.
class LocalText {
 public:
  LocalText() = default;
  ~LocalText() {
    if (text_) ::LocalFree(text_);
  }
  LocalText(const LocalText&) = delete;
  LocalText& operator=(const LocalText&) = delete;

  // With FORMAT_MESSAGE_ALLOCATE_BUFFER, FormatMessageA stores the new buffer's address through
  // this pointer.
  char** Address() { return &text_; }
  const char* Get() const { return text_; }

 private:
  char* text_ = nullptr;
};

// A mutex this process took; released and closed on the thread that took it.
class Win32HeldMutex : public platform::HeldMutex {
 public:
  explicit Win32HeldMutex(HANDLE handle) : handle_(handle) {}
  // ReleaseMutex succeeds only on the owning thread, so the object must be destroyed on the thread
  // that took the mutex.
  ~Win32HeldMutex() override {
    ::ReleaseMutex(handle_);
    ::CloseHandle(handle_);
  }
  Win32HeldMutex(const Win32HeldMutex&) = delete;
  Win32HeldMutex& operator=(const Win32HeldMutex&) = delete;

 private:
  HANDLE handle_;
};

}  // namespace

platform::MutexResult Win32System::TakeMutex(const std::string& name) {
  platform::MutexResult result;
  // FALSE leaves the mutex unowned at creation, so ownership comes only from the wait below,
  // whether the mutex is new or already existed.
  const HANDLE handle = ::CreateMutexA(nullptr, FALSE, name.c_str());
  if (handle == nullptr) {
    result.error = ::GetLastError();
    return result;
  }
  // The wait's own result decides: an abandoned mutex is taken as well.
  const DWORD waited = ::WaitForSingleObject(handle, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    result.held = std::make_unique<Win32HeldMutex>(handle);
    return result;
  }
  // A timeout means another owner holds it, reported as no error with heldElsewhere set; a failed
  // wait reports GetLastError with heldElsewhere false.
  result.error = waited == WAIT_TIMEOUT ? platform::kErrorSuccess : ::GetLastError();
  result.heldElsewhere = waited == WAIT_TIMEOUT;
  ::CloseHandle(handle);
  return result;
}

std::string Win32System::WindowsFolder() {
  char buffer[MAX_PATH];
  const UINT length = ::GetSystemWindowsDirectoryA(buffer, MAX_PATH);
  // 0 means failure; a result of MAX_PATH or more is the size needed, so the path did not fit.
  if (length == 0 || length >= MAX_PATH) return std::string();
  std::string folder(buffer, length);
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  return folder;
}

bool Win32System::GetVersion(platform::OsVersion& version) {
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!::GetVersionExA(&info)) return false;
  version.major = info.dwMajorVersion;
  version.minor = info.dwMinorVersion;
  version.build = info.dwBuildNumber;
  version.platformId = info.dwPlatformId;
  return true;
}

std::string Win32System::SystemErrorText(platform::Error code) {
  LocalText text;
  const DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(text.Address()), 0, nullptr);
  // On failure the pointer stays null and LocalText frees nothing. The text keeps the line end the
  // system message carries.
  if (length == 0 || !text.Get()) return std::string();
  return std::string(text.Get(), length);
}

void Win32System::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

std::string Win32System::CommandLine() { return ::GetCommandLineA(); }

platform::Error Win32System::CommonAppDataFolder(std::string& folder) {
  char path[MAX_PATH] = {};
  // The call reports an HRESULT, not a Win32 error: any failure means the
  // system has no such folder to give.
  if (FAILED(::SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path)) || path[0] == 0)
    return platform::kErrorFileNotFound;
  folder = path;
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return platform::kErrorSuccess;
}

bool Win32System::IsWindowsAtLeast(std::uint32_t major, std::uint32_t minor, std::uint32_t servicePack) {
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwMajorVersion = major;
  wanted.dwMinorVersion = minor;
  // Only the major service pack number is compared, narrowed to a WORD.
  wanted.wServicePackMajor = static_cast<WORD>(servicePack);
  DWORDLONG conditions = 0;
  // All three fields use greater-or-equal, which VerifyVersionInfoW compares in order, so 6.1 with
  // no service pack satisfies a request for 6.0 SP1.
  conditions = ::VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
  conditions = ::VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
  conditions = ::VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return ::VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions) !=
         FALSE;
}

// GetTickCount wraps to 0 after about 49.7 days; differences taken by unsigned subtraction stay
// right across one wrap.
std::uint32_t Win32System::TickCount() { return ::GetTickCount(); }

platform::LocalTime Win32System::LocalTimeNow() {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  platform::LocalTime time;
  time.year = now.wYear;
  time.month = now.wMonth;
  time.dayOfWeek = now.wDayOfWeek;
  time.day = now.wDay;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  time.milliseconds = now.wMilliseconds;
  return time;
}

std::uint32_t Win32System::EnvironmentVariable(const char* name, char* buffer, std::uint32_t size) {
  // The length without the null when it fits, the size needed including the null when the buffer
  // is too small, and 0 when the variable is missing.
  return ::GetEnvironmentVariableA(name, buffer, size);
}

}  // namespace platform
