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
  virtual bool tokenElevation(std::uint32_t& elevation) = 0;

  // The built-in Administrators group (AllocateAndInitializeSid, NT
  // authority, 32 and 544), CheckTokenMembership for the calling thread,
  // FreeSid. False when the question could not be asked.
  virtual bool administratorsMember(bool& member) = 0;

  // Calls the shell's "IsUserAnAdmin" at `isUserAnAdmin`; its answer.
  virtual bool callIsUserAnAdmin(ProcAddress isUserAnAdmin) = 0;

  // GetUserNameW into 256 characters; empty when it fails.
  virtual std::u16string userName() = 0;

  // NetUserGetInfo(level 1) through `getInfo` for `user` on this machine:
  // the account's privilege level; the buffer it returned is freed through
  // `bufferFree`. Fails with the status the call returned.
  virtual Error userPrivilege(ProcAddress getInfo, ProcAddress bufferFree, const std::u16string& user,
                              std::uint32_t& privilege) = 0;

  // WideCharToMultiByte / MultiByteToWideChar with the thread's code page.
  // Never fail: text that cannot be converted comes back empty.
  virtual std::string toThreadCodePage(const std::u16string& text) = 0;
  virtual std::u16string fromThreadCodePage(const std::string& text) = 0;

  // GetModuleFileNameA of the program into `capacity` characters. False
  // when it fails or the path does not fit.
  virtual bool ownPath(std::string& path, std::uint32_t capacity) = 0;

  // CreateProcessWithLogonW through `createWithLogon`: no domain, the
  // profile loaded, no application name, `commandLine` as the command line,
  // creation flags 0, no environment, no folder, a start-up block that is
  // zero but for its size. The handles it returns are closed at once.
  // Fails with GetLastError (which may be 0 on a system that only pretends
  // to have the call).
  virtual Error createProcessWithLogon(ProcAddress createWithLogon, const std::u16string& user,
                                       const std::u16string& password, const std::u16string& commandLine) = 0;
};

}  // namespace platform
