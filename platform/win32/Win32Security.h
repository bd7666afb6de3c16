#pragma once
// The Win32 side of platform::Security: tokens, groups, the user's account
// and the restart under other credentials, one system call per operation.
#include "platform/Security.h"

namespace platform {

class Win32Security : public Security {
 public:
  bool TokenElevation(std::uint32_t& elevation) override;
  bool AdministratorsMember(bool& member) override;
  bool CallIsUserAnAdmin(ProcAddress isUserAnAdmin) override;
  std::u16string UserName() override;
  Error UserPrivilege(ProcAddress getInfo, ProcAddress bufferFree, const std::u16string& user,
                      std::uint32_t& privilege) override;
  std::string ToThreadCodePage(const std::u16string& text) override;
  std::u16string FromThreadCodePage(const std::string& text) override;
  bool OwnPath(std::string& path, std::uint32_t capacity) override;
  bool CreateProcessWithLogon(ProcAddress createWithLogon, const std::u16string& user,
                              const std::u16string& password, const std::u16string& applicationName,
                              const std::u16string& commandLine, Handle& process, Error& error) override;
  // ConvertStringSecurityDescriptorToSecurityDescriptorA, CreateDirectoryA.
  Error CreateAdminOnlyFolder(const std::string& path) override;
  void Wipe(std::string& secret) override;
  void Wipe(std::u16string& secret) override;
};

}  // namespace platform
