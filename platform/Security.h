#pragma once
// Who runs the Updater, and starting it again under other credentials.
// Functions that only some systems have are looked up at run time by the
// logic (Modules) and called here through the address it resolved.
#include <cstdint>
#include <string>

#include "platform/Errors.h"
#include "platform/Processes.h"

namespace platform {

inline constexpr std::uint32_t kUserPrivAdmin = 2;

class Security {
 public:
  virtual ~Security() = default;

  // OpenProcessToken(TOKEN_QUERY) and GetTokenInformation(TokenElevation);
  // the token is closed in every case. False when either call fails.
  virtual bool TokenElevation(std::uint32_t& elevation) = 0;

  // The built-in Administrators group (AllocateAndInitializeSid, NT
  // authority, 32 and 544), CheckTokenMembership for the calling thread,
  // FreeSid. False when the question could not be asked.
  virtual bool AdministratorsMember(bool& member) = 0;

  // Calls the shell's "IsUserAnAdmin" at `isUserAnAdmin`; its answer.
  virtual bool CallIsUserAnAdmin(ProcAddress isUserAnAdmin) = 0;

  // GetUserNameW into 256 characters; empty when it fails.
  virtual std::u16string UserName() = 0;

  // NetUserGetInfo(level 1) through `getInfo` for `user` on this machine:
  // the account's privilege level; the buffer it returned is freed through
  // `bufferFree`. Fails with the status the call returned.
  virtual Error UserPrivilege(ProcAddress getInfo, ProcAddress bufferFree, const std::u16string& user,
                              std::uint32_t& privilege) = 0;

  // WideCharToMultiByte / MultiByteToWideChar with the thread's code page.
  // Never fail: text that cannot be converted comes back empty. The wide
  // form is converted straight into the result, leaving no other copy.
  virtual std::string ToThreadCodePage(const std::u16string& text) = 0;
  virtual std::u16string FromThreadCodePage(const std::string& text) = 0;

  // GetModuleFileNameA of the program into `capacity` characters. False
  // when it fails or the path does not fit.
  virtual bool OwnPath(std::string& path, std::uint32_t capacity) = 0;

  // CreateProcessWithLogonW through `createWithLogon`: no domain, the
  // profile loaded, `applicationName` as the program (so no other file can
  // be taken for it), `commandLine` as the command line, creation flags 0,
  // no environment, no folder, a start-up block that is zero but for its
  // size. The thread handle is closed at once; `process` receives the new
  // process's handle, the caller's to close (Launcher). The password is passed
  // as it stands, never copied. True when the call succeeded. False when it
  // failed, with GetLastError in `error`, which may be 0 on a system that
  // only pretends to have the call: the call's own result decides.
  virtual bool CreateProcessWithLogon(ProcAddress createWithLogon, const std::u16string& user,
                                      const std::u16string& password, const std::u16string& applicationName,
                                      const std::u16string& commandLine, Handle& process, Error& error) = 0;

  // CreateDirectoryA with a security descriptor of its own, protected from
  // what the parent would pass on: full control for SYSTEM and the
  // Administrators group, read for the Users group, nothing else. Fails
  // with 183 when the folder exists (its security then unchanged), 3 when
  // the parent is missing, 5 when access is denied.
  virtual Error CreateAdminOnlyFolder(const std::string& path) = 0;

  // SecureZeroMemory over the whole buffer of `secret`, then empties it: a
  // password must not linger in memory once the logon call has returned.
  // Never fails.
  virtual void Wipe(std::string& secret) = 0;
  virtual void Wipe(std::u16string& secret) = 0;
};

}  // namespace platform
