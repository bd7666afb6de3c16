#include "platform/fake/FakeVersions.h"

#include "payload/NameTests.h"

namespace fake {

std::string FakeVersions::KeyOf(const std::string& path) { return UpperCased(path); }

void FakeVersions::SetFileVersion(const std::string& path, const platform::FixedVersion& version) {
  files_[KeyOf(path)] = version;
  failures_.erase(KeyOf(path));
}

void FakeVersions::FailFileVersion(const std::string& path, platform::Error error) { failures_[KeyOf(path)] = error; }

platform::Error FakeVersions::FileVersion(const std::string& path, platform::FixedVersion& version) {
  const std::string key = KeyOf(path);
  if (const auto failure = failures_.find(key); failure != failures_.end()) return failure->second;
  const auto it = files_.find(key);
  if (it == files_.end()) return platform::kErrorResourceTypeNotFound;
  version = it->second;
  return platform::kErrorSuccess;
}

platform::Error FakeVersions::OwnVersion(platform::FixedVersion& version) {
  if (!own_) return platform::kErrorResourceTypeNotFound;
  version = *own_;
  return platform::kErrorSuccess;
}

platform::FixedVersion MakeVersion(unsigned major, unsigned minor, unsigned build, unsigned revision) {
  platform::FixedVersion version;
  version.fileVersionMS = (major << 16) | (minor & 0xFFFFu);
  version.fileVersionLS = (build << 16) | (revision & 0xFFFFu);
  version.productVersionMS = version.fileVersionMS;
  version.productVersionLS = version.fileVersionLS;
  return version;
}

}  // namespace fake
