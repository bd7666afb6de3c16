#pragma once
// Who runs the Updater, as a test scripts it; records every restart.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Security.h"
#include "platform/fake/FakeFileSystem.h"

namespace fake {

struct LogonCall {
  std::u16string user;
  std::u16string password;
  std::u16string applicationName;
  std::u16string commandLine;
};

class FakeSecurity : public platform::Security {
 public:
  // Answers of the four questions; nullopt: the question cannot be asked.
  std::optional<std::uint32_t> elevation = 0;
  std::optional<bool> member = false;
  bool shellSaysAdmin = false;
  std::u16string user = u"anna";
  platform::Error privilegeStatus = 0;  // non-zero: NetUserGetInfo fails
  std::uint32_t privilege = 1;          // USER_PRIV_USER
  std::optional<std::string> path = std::string("C:\\Quenta\\QuentaUpdate.exe");
  // Outcomes of the next restarts, in order: none succeeds, a code fails
  // with that last error (0 too, as a system that only pretends to have the
  // call does). Success once they run out.
  std::vector<std::optional<platform::Error>> logonFailures;
  // The process handle a restart that succeeds hands back (FakePlatform
  // makes it one the fake launcher answers for).
  std::function<platform::Handle()> restartedProcess = [] { return platform::kNullHandle; };
  // Folders CreateAdminOnlyFolder made, and the error it fails with (0: none).
  std::vector<std::string> adminOnlyFolders;
  // Where the admin-only folders are made (FakePlatform wires it); none: only recorded.
  FakeFileSystem* files = nullptr;
  platform::Error adminOnlyFolderError = platform::kErrorSuccess;
  // Makes the folder's missing parents before `files` makes the folder
  // (FakePlatform: the Windows folder the system always has); none: the
  // parent must exist.
  std::function<platform::Error(const std::string&)> makeParents;

  const std::vector<LogonCall>& Logons() const { return logons_; }
  // What each wipe found in its buffer before it cleared it, in order.
  const std::vector<std::string>& Wiped() const { return wiped_; }
  const std::vector<std::u16string>& WipedWide() const { return wipedWide_; }
  int PrivilegeQueries() const { return privilegeQueries_; }

  bool TokenElevation(std::uint32_t& value) override;
  bool AdministratorsMember(bool& value) override;
  bool CallIsUserAnAdmin(platform::ProcAddress) override { return shellSaysAdmin; }
  std::u16string UserName() override { return user; }
  platform::Error UserPrivilege(platform::ProcAddress, platform::ProcAddress, const std::u16string& name,
                                std::uint32_t& value) override;
  // Code page 1252 below 256, as the thread's code page here.
  std::string ToThreadCodePage(const std::u16string& text) override;
  std::u16string FromThreadCodePage(const std::string& text) override;
  bool OwnPath(std::string& value, std::uint32_t capacity) override;
  bool CreateProcessWithLogon(platform::ProcAddress, const std::u16string& name, const std::u16string& password,
                              const std::u16string& applicationName, const std::u16string& commandLine,
                              platform::Handle& process, platform::Error& error) override;
  // Records the folder; fails with adminOnlyFolderError when one is set.
  platform::Error CreateAdminOnlyFolder(const std::string& path) override;
  void Wipe(std::string& secret) override;
  void Wipe(std::u16string& secret) override;

 private:
  std::vector<LogonCall> logons_;
  std::vector<std::string> wiped_;
  std::vector<std::u16string> wipedWide_;
  int privilegeQueries_ = 0;
};

}  // namespace fake
