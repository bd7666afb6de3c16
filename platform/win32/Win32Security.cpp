/*
 * Implements platform::Security with direct Win32 calls, plus calls through function addresses the
 * caller resolved (IsUserAnAdmin, NetUserGetInfo with NetApiBufferFree, CreateProcessWithLogonW),
 * each cast to its signature here. Text moves between std::u16string and the thread's ANSI code
 * page, since the account and logon calls take wide text. Token, the SID and descriptor frees and
 * the buffer frees release what each call allocated on every return path, and Wipe zeroes secret
 * strings in place.
 */
#include "platform/win32/Win32Security.h"

#include <windows.h>
#include <lm.h>
#include <sddl.h>

#include <vector>

namespace platform {

namespace {

using IsUserAnAdminFn = BOOL(WINAPI*)();
using NetUserGetInfoFn = NET_API_STATUS(WINAPI*)(LPCWSTR, LPCWSTR, DWORD, LPBYTE*);
using NetApiBufferFreeFn = NET_API_STATUS(WINAPI*)(LPVOID);
using CreateProcessWithLogonWFn = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID,
                                               LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);

// The fixed-width wide text the system calls take: UTF-16 on Windows.
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// A token handle; closed on every way out.
class Token {
 public:
  Token() = default;
  ~Token() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  Token(const Token&) = delete;
  Token& operator=(const Token&) = delete;
  // OpenProcessToken writes the handle straight into the member; a failed open leaves it null, so
  // the destructor closes nothing.
  HANDLE* Address() { return &handle_; }
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace

bool Win32Security::TokenElevation(std::uint32_t& elevation) {
  Token token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Address())) return false;
  TOKEN_ELEVATION info{};
  DWORD size = 0;
  if (!::GetTokenInformation(token.Get(), ::TokenElevation, &info, sizeof(info), &size)) return false;
  // TokenIsElevated is nonzero when the process runs with an elevated token and 0 otherwise.
  elevation = info.TokenIsElevated;
  return true;
}

bool Win32Security::AdministratorsMember(bool& member) {
  SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
  PSID administrators = nullptr;
  // Builds the built-in Administrators SID from the NT authority with two sub-authorities: the
  // built-in domain and the administrators alias.
  if (!::AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                  0, 0, &administrators))
    return false;
  BOOL isMember = FALSE;
  // A null token checks the calling thread's effective token. The SID is freed before either
  // result is reported, whether or not the check worked.
  const BOOL asked = ::CheckTokenMembership(nullptr, administrators, &isMember);
  ::FreeSid(administrators);
  member = isMember != FALSE;
  // member is written even when the check failed; only the return value tells whether it holds an
  // answer.
  return asked != FALSE;
}

bool Win32Security::CallIsUserAnAdmin(ProcAddress isUserAnAdmin) {
  return reinterpret_cast<IsUserAnAdminFn>(isUserAnAdmin)() != FALSE;
}

std::u16string Win32Security::UserName() {
  wchar_t name[256] = {};
  // The size counts wide characters including the terminator; a longer name makes the call fail
  // and an empty string is returned.
  DWORD size = 256;
  if (!::GetUserNameW(name, &size)) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(name));
}

Error Win32Security::UserPrivilege(ProcAddress getInfo, ProcAddress bufferFree, const std::u16string& user,
                                   std::uint32_t& privilege) {
  LPBYTE buffer = nullptr;
  // Level 1 asks for USER_INFO_1 on the local machine (null server name).
  const NET_API_STATUS status = reinterpret_cast<NetUserGetInfoFn>(getInfo)(nullptr, Wide(user), 1, &buffer);
  // privilege is left untouched unless the call succeeded and gave a buffer; it then holds the
  // account's usri1_priv level.
  if (status == NERR_Success && buffer != nullptr) privilege = reinterpret_cast<USER_INFO_1*>(buffer)->usri1_priv;
  // The buffer is freed whenever one came back, also with an error status.
  if (buffer != nullptr) reinterpret_cast<NetApiBufferFreeFn>(bufferFree)(buffer);
  return status;
}

std::string Win32Security::ToThreadCodePage(const std::u16string& text) {
  if (text.empty()) return std::string();
  // Passing -1 counts the terminating null, so the buffer has room for it and std::string stops
  // there; "abc" gives a length of 4.
  const int length = ::WideCharToMultiByte(CP_THREAD_ACP, 0, Wide(text), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(length));
  if (::WideCharToMultiByte(CP_THREAD_ACP, 0, Wide(text), -1, buffer.data(), length, nullptr, nullptr) == 0)
    return std::string();
  return std::string(buffer.data());
}

std::u16string Win32Security::FromThreadCodePage(const std::string& text) {
  std::u16string wide;
  if (text.empty()) return wide;
  const int length = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 0) return wide;
  // Straight into the result: a password converted here leaves no copy.
  wide.resize(static_cast<std::size_t>(length));
  const int written =
      ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.c_str(), -1, reinterpret_cast<wchar_t*>(wide.data()), length);
  // written includes the null the call stored; dropping it leaves only the text, so "abc" gives 4
  // written and a size of 3.
  wide.resize(written > 0 ? static_cast<std::size_t>(written) - 1 : 0);
  return wide;
}

bool Win32Security::OwnPath(std::string& path, std::uint32_t capacity) {
  std::vector<char> buffer(capacity, '\0');
  // GetModuleFileNameA returns the full capacity when it truncates, so a length at or above
  // capacity counts as failure.
  const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), capacity);
  if (length == 0 || length >= capacity) return false;
  path.assign(buffer.data(), length);
  return true;
}

bool Win32Security::CreateProcessWithLogon(ProcAddress createWithLogon, const std::u16string& user,
                                           const std::u16string& password, const std::u16string& applicationName,
                                           const std::u16string& commandLine, Handle& started, Error& error) {
  std::u16string writable = commandLine;  // the call may write into its command line
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!reinterpret_cast<CreateProcessWithLogonWFn>(createWithLogon)(
          Wide(user), nullptr, Wide(password), LOGON_WITH_PROFILE, Wide(applicationName),
          reinterpret_cast<LPWSTR>(&writable[0]), 0, nullptr, nullptr, &startup, &process)) {
    // The system's error code goes back with the false result; `started` is left unchanged.
    error = ::GetLastError();
    return false;
  }
  ::CloseHandle(process.hThread);
  // Only the process handle goes back to the caller, who must close it; the thread handle was
  // closed just above.
  started = reinterpret_cast<Handle>(process.hProcess);
  error = kErrorSuccess;
  return true;
}

Error Win32Security::CreateAdminOnlyFolder(const std::string& path) {
  // Protected (P): nothing inherited from a parent a user might write.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The ACEs give LocalSystem and built-in Administrators full access and built-in Users generic
  // read, each inherited by files and subfolders (OICI).
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GR;;;BU)",
                                                              SDDL_REVISION_1, &descriptor, nullptr))
    return ::GetLastError();
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor;
  const BOOL created = ::CreateDirectoryA(path.c_str(), &attributes);
  // The error is read before LocalFree so that call cannot replace it.
  const Error error = created ? kErrorSuccess : ::GetLastError();
  ::LocalFree(descriptor);
  return error;
}

// Zeroes the whole capacity, not just the size, so characters left past the current end are erased
// too; SecureZeroMemory is not dropped by the optimizer, and clear keeps the zeroed buffer.
void Win32Security::Wipe(std::string& secret) {
  ::SecureZeroMemory(secret.data(), secret.capacity());
  secret.clear();
}

// Capacity counts char16_t units, hence the multiplication to get bytes.
void Win32Security::Wipe(std::u16string& secret) {
  ::SecureZeroMemory(secret.data(), secret.capacity() * sizeof(char16_t));
  secret.clear();
}

}  // namespace platform
