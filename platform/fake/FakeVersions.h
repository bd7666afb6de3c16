#pragma once
// Scripted version resources: files with a fixed version, and the Updater's own.
#include <map>
#include <optional>
#include <string>

#include "platform/Versions.h"

namespace fake {

class FakeVersions : public platform::Versions {
 public:
  // The file has this fixed version; a file without one fails with 1813.
  void SetFileVersion(const std::string& path, const platform::FixedVersion& version);
  // The Updater's own version; unset, the query fails with 1813.
  void SetOwnVersion(const platform::FixedVersion& version) { own_ = version; }
  void ForgetOwnVersion() { own_.reset(); }

  platform::Error FileVersion(const std::string& path, platform::FixedVersion& version) override;
  platform::Error OwnVersion(platform::FixedVersion& version) override;

 private:
  static std::string KeyOf(const std::string& path);

  std::map<std::string, platform::FixedVersion> files_;
  std::optional<platform::FixedVersion> own_;
};

// A fixed version from its four numbers.
platform::FixedVersion MakeVersion(unsigned major, unsigned minor, unsigned build, unsigned revision);

}  // namespace fake
