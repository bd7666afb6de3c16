#include "platform/win32/Win32System.h"

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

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

// A mutex this process took; released and closed on the thread that took it.
class Win32HeldMutex : public platform::HeldMutex {
 public:
  explicit Win32HeldMutex(HANDLE handle) : handle_(handle) {}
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
  result.error = waited == WAIT_TIMEOUT ? platform::kErrorSuccess : ::GetLastError();
  result.heldElsewhere = waited == WAIT_TIMEOUT;
  ::CloseHandle(handle);
  return result;
}

namespace {

// The private-namespace calls, Vista and later: looked up in kernel32, so
// the image imports nothing Windows XP lacks.
using CreateBoundaryDescriptorWFunction = HANDLE(WINAPI*)(LPCWSTR, ULONG);
using AddSidToBoundaryDescriptorFunction = BOOL(WINAPI*)(HANDLE*, PSID);
using DeleteBoundaryDescriptorFunction = VOID(WINAPI*)(HANDLE);
using CreatePrivateNamespaceWFunction = HANDLE(WINAPI*)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR);
using OpenPrivateNamespaceWFunction = HANDLE(WINAPI*)(LPVOID, LPCWSTR);
using ClosePrivateNamespaceFunction = BOOLEAN(WINAPI*)(HANDLE, ULONG);

struct NamespaceCalls {
  CreateBoundaryDescriptorWFunction createBoundary = nullptr;
  AddSidToBoundaryDescriptorFunction addSid = nullptr;
  DeleteBoundaryDescriptorFunction deleteBoundary = nullptr;
  CreatePrivateNamespaceWFunction createNamespace = nullptr;
  OpenPrivateNamespaceWFunction openNamespace = nullptr;
  ClosePrivateNamespaceFunction closeNamespace = nullptr;

  bool Complete() const {
    return createBoundary && addSid && deleteBoundary && createNamespace && openNamespace && closeNamespace;
  }
};

template <typename Function>
Function Kernel32Function(const char* name) {
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(::GetProcAddress(kernel, name)));
}

NamespaceCalls LookUpNamespaceCalls() {
  NamespaceCalls calls;
  calls.createBoundary = Kernel32Function<CreateBoundaryDescriptorWFunction>("CreateBoundaryDescriptorW");
  calls.addSid = Kernel32Function<AddSidToBoundaryDescriptorFunction>("AddSIDToBoundaryDescriptor");
  calls.deleteBoundary = Kernel32Function<DeleteBoundaryDescriptorFunction>("DeleteBoundaryDescriptor");
  calls.createNamespace = Kernel32Function<CreatePrivateNamespaceWFunction>("CreatePrivateNamespaceW");
  calls.openNamespace = Kernel32Function<OpenPrivateNamespaceWFunction>("OpenPrivateNamespaceW");
  calls.closeNamespace = Kernel32Function<ClosePrivateNamespaceFunction>("ClosePrivateNamespace");
  return calls;
}

std::wstring WideAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A boundary descriptor, deleted when the object goes away.
class Boundary {
 public:
  Boundary(const NamespaceCalls& calls, HANDLE handle) : calls_(calls), handle_(handle) {}
  ~Boundary() {
    if (handle_ != nullptr) calls_.deleteBoundary(handle_);
  }
  Boundary(const Boundary&) = delete;
  Boundary& operator=(const Boundary&) = delete;
  HANDLE* Address() { return &handle_; }
  HANDLE Get() const { return handle_; }

 private:
  const NamespaceCalls& calls_;
  HANDLE handle_;
};

// The Administrators group's SID, freed when the object goes away.
class AdministratorsSid {
 public:
  AdministratorsSid() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                    &sid_))
      sid_ = nullptr;
  }
  ~AdministratorsSid() {
    if (sid_ != nullptr) ::FreeSid(sid_);
  }
  AdministratorsSid(const AdministratorsSid&) = delete;
  AdministratorsSid& operator=(const AdministratorsSid&) = delete;
  PSID Get() const { return sid_; }

 private:
  PSID sid_ = nullptr;
};

// A mutex taken in a private namespace: released and closed on the thread
// that took it, then the namespace handle (the name lives while one is open).
class Win32HeldAdminMutex : public platform::HeldMutex {
 public:
  Win32HeldAdminMutex(ClosePrivateNamespaceFunction closeNamespace, HANDLE space, HANDLE mutex)
      : closeNamespace_(closeNamespace), namespace_(space), mutex_(mutex) {}
  ~Win32HeldAdminMutex() override {
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
    closeNamespace_(namespace_, 0);
  }
  Win32HeldAdminMutex(const Win32HeldAdminMutex&) = delete;
  Win32HeldAdminMutex& operator=(const Win32HeldAdminMutex&) = delete;

 private:
  ClosePrivateNamespaceFunction closeNamespace_;
  HANDLE namespace_;
  HANDLE mutex_;
};

// Creates the namespace, open to SYSTEM and Administrators only, or opens
// the one another Updater made. Null with the last error set on failure.
HANDLE CreateOrOpenNamespace(const NamespaceCalls& calls, HANDLE boundary, const std::wstring& name) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
    return nullptr;
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor;
  HANDLE space = calls.createNamespace(&attributes, boundary, name.c_str());
  const DWORD error = space != nullptr ? ERROR_SUCCESS : ::GetLastError();
  ::LocalFree(descriptor);
  if (space != nullptr) return space;
  if (error != ERROR_ALREADY_EXISTS) {
    ::SetLastError(error);
    return nullptr;
  }
  return calls.openNamespace(boundary, name.c_str());
}

}  // namespace

platform::MutexResult Win32System::TakeAdminMutex(const std::string& namespaceName, const std::string& mutexName) {
  platform::MutexResult result;
  const NamespaceCalls calls = LookUpNamespaceCalls();
  if (!calls.Complete()) {
    result.error = ERROR_PROC_NOT_FOUND;
    return result;
  }
  const std::wstring space = WideAscii(namespaceName);
  Boundary boundary(calls, calls.createBoundary(space.c_str(), 0));
  const AdministratorsSid administrators;
  if (boundary.Get() == nullptr || administrators.Get() == nullptr ||
      !calls.addSid(boundary.Address(), administrators.Get())) {
    result.error = ::GetLastError();
    return result;
  }
  const HANDLE opened = CreateOrOpenNamespace(calls, boundary.Get(), space);
  if (opened == nullptr) {
    result.error = ::GetLastError();
    return result;
  }
  const std::wstring fullName = space + L"\\" + WideAscii(mutexName);
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, fullName.c_str());
  if (mutex == nullptr) {
    result.error = ::GetLastError();
    calls.closeNamespace(opened, 0);
    return result;
  }
  // The wait's own result decides: an abandoned mutex is taken as well.
  const DWORD waited = ::WaitForSingleObject(mutex, 0);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    result.held = std::make_unique<Win32HeldAdminMutex>(calls.closeNamespace, opened, mutex);
    return result;
  }
  result.error = waited == WAIT_TIMEOUT ? platform::kErrorSuccess : ::GetLastError();
  result.heldElsewhere = waited == WAIT_TIMEOUT;
  ::CloseHandle(mutex);
  calls.closeNamespace(opened, 0);
  return result;
}

std::string Win32System::WindowsFolder() {
  char buffer[MAX_PATH];
  const UINT length = ::GetSystemWindowsDirectoryA(buffer, MAX_PATH);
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
