/*
 * Answers security questions from public fields a test sets, and records what the code under test
 * does with them: logons, wipes and privilege queries. The outcome of each restart is picked by
 * its call index in logonFailures. CreateAdminOnlyFolder fails early, makes parents, records the
 * folder, then hands it to the fake file system.
 */
#include "platform/fake/FakeSecurity.h"

namespace fake {

bool FakeSecurity::TokenElevation(std::uint32_t& value) {
  // nullopt means the question cannot be asked: the call returns false and leaves value untouched.
  if (!elevation) return false;
  value = *elevation;
  return true;
}

bool FakeSecurity::AdministratorsMember(bool& value) {
  if (!member) return false;
  value = *member;
  return true;
}

platform::Error FakeSecurity::UserPrivilege(platform::ProcAddress, platform::ProcAddress, const std::u16string& name,
                                            std::uint32_t& value) {
  // The count rises before the name check, so unknown users are counted too.
  ++privilegeQueries_;
  // The name is compared exactly, in letter case as well. A mismatch wins over privilegeStatus.
  if (name != user) return 2221;  // NERR_UserNotFound
  if (privilegeStatus != 0) return privilegeStatus;
  value = privilege;
  return 0;
}

std::string FakeSecurity::ToThreadCodePage(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 256 ? static_cast<char>(c) : '?';
  return out;
}

std::u16string FakeSecurity::FromThreadCodePage(const std::string& text) {
  std::u16string out;
  // Going through unsigned char maps bytes 0x80 to 0xFF onto U+0080 to U+00FF, with no sign
  // extension.
  for (char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

bool FakeSecurity::OwnPath(std::string& value, std::uint32_t capacity) {
  // The path must leave room for a terminator: a 10-character path needs a capacity of at least
  // 11.
  if (!path || path->size() >= capacity) return false;
  value = *path;
  return true;
}

bool FakeSecurity::CreateProcessWithLogon(platform::ProcAddress, const std::u16string& name,
                                          const std::u16string& password, const std::u16string& applicationName,
                                          const std::u16string& commandLine, platform::Handle& process,
                                          platform::Error& error) {
  logons_.push_back({name, password, applicationName, commandLine});
  // A zero-based index of this call. Past the end of logonFailures, or at a nullopt, the restart
  // succeeds. A failure sets only error.
  const std::size_t index = logons_.size() - 1;
  if (index >= logonFailures.size() || !logonFailures[index]) {
    process = restartedProcess();
    return true;
  }
  error = *logonFailures[index];
  return false;
}

platform::Error FakeSecurity::CreateAdminOnlyFolder(const std::string& path) {
  // This check comes before parents are made or the folder is recorded, so a failed call leaves no
  // trace in adminOnlyFolders.
  if (adminOnlyFolderError != platform::kErrorSuccess) return adminOnlyFolderError;
  if (makeParents)
    if (const platform::Error error = makeParents(path)) return error;
  adminOnlyFolders.push_back(path);
  // With no file system wired, the folder is only recorded.
  return files != nullptr ? files->MakeAdminOnlyFolder(path) : platform::kErrorSuccess;
}

void FakeSecurity::Wipe(std::string& secret) {
  // A copy is recorded before zeroing, so tests can see what the buffer held.
  wiped_.push_back(secret);
  secret.assign(secret.size(), '\0');
  secret.clear();
}

void FakeSecurity::Wipe(std::u16string& secret) {
  wipedWide_.push_back(secret);
  secret.assign(secret.size(), u'\0');
  secret.clear();
}

}  // namespace fake
