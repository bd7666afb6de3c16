/*
 * Answers version queries from a map of scripted fixed versions and one optional version for the
 * program itself. A path with no entry, or an unset own version, returns
 * kErrorResourceTypeNotFound and leaves the output untouched.
 */
#include "platform/fake/FakeVersions.h"

#include "payload/NameTests.h"

namespace fake {

// Set and lookup both pass the path through UpperCased, so they build the same key.
std::string FakeVersions::KeyOf(const std::string& path) { return UpperCased(path); }

void FakeVersions::SetFileVersion(const std::string& path, const platform::FixedVersion& version) {
  files_[KeyOf(path)] = version;
}

platform::Error FakeVersions::FileVersion(const std::string& path, platform::FixedVersion& version) {
  const auto it = files_.find(KeyOf(path));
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
  // Each pair is packed as high word and low word: MakeVersion(1,2,3,4) gives 0x00010002 and
  // 0x00030004. The product version copies the file version.
  version.fileVersionMS = (major << 16) | (minor & 0xFFFFu);
  version.fileVersionLS = (build << 16) | (revision & 0xFFFFu);
  version.productVersionMS = version.fileVersionMS;
  version.productVersionLS = version.fileVersionLS;
  return version;
}

}  // namespace fake
