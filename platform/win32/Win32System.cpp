#include "platform/win32/Win32System.h"

#include <windows.h>

#include <cstddef>

namespace platform {

namespace {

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

  char** Address() { return &text_; }
  const char* Get() const { return text_; }

 private:
  char* text_ = nullptr;
};

}  // namespace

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
  if (length == 0 || !text.Get()) return std::string();
  return std::string(text.Get(), length);
}

void Win32System::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

std::string Win32System::CommandLine() { return ::GetCommandLineA(); }

bool Win32System::IsWindowsAtLeast(std::uint32_t major, std::uint32_t minor, std::uint32_t servicePack) {
  OSVERSIONINFOEXW wanted{};
  wanted.dwOSVersionInfoSize = sizeof(wanted);
  wanted.dwMajorVersion = major;
  wanted.dwMinorVersion = minor;
  wanted.wServicePackMajor = static_cast<WORD>(servicePack);
  DWORDLONG conditions = 0;
  conditions = ::VerSetConditionMask(conditions, VER_MAJORVERSION, VER_GREATER_EQUAL);
  conditions = ::VerSetConditionMask(conditions, VER_MINORVERSION, VER_GREATER_EQUAL);
  conditions = ::VerSetConditionMask(conditions, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return ::VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, conditions) !=
         FALSE;
}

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
  return ::GetEnvironmentVariableA(name, buffer, size);
}

}  // namespace platform
