#pragma once
// The Win32 side of platform::Security: tokens, groups, the user's account
// and the restart under other credentials, one system call per operation.
#include "platform/Security.h"

namespace platform {

class Win32Security : public Security {
 public:
  bool tokenElevation(std::uint32_t& elevation) override;
  bool administratorsMember(bool& member) override;
  bool callIsUserAnAdmin(ProcAddress isUserAnAdmin) override;
  std::u16string userName() override;
  Error userPrivilege(ProcAddress getInfo, ProcAddress bufferFree, const std::u16string& user,
                      std::uint32_t& privilege) override;
  std::string toThreadCodePage(const std::u16string& text) override;
  std::u16string fromThreadCodePage(const std::string& text) override;
  bool ownPath(std::string& path, std::uint32_t capacity) override;
  bool createProcessWithLogon(ProcAddress createWithLogon, const std::u16string& user,
                              const std::u16string& password, const std::u16string& applicationName,
                              const std::u16string& commandLine, Error& error) override;
  void wipe(std::string& secret) override;
  void wipe(std::u16string& secret) override;
};

}  // namespace platform
