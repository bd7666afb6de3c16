#pragma once
// Version resources: a program file's fixed version information and the
// Updater's own.
#include <cstdint>
#include <string>

#include "platform/Errors.h"

namespace platform {

// The version words of VS_FIXEDFILEINFO: major and minor in the high and
// low half of the first word, build and revision in the second.
struct FixedVersion {
  std::uint32_t fileVersionMS = 0;
  std::uint32_t fileVersionLS = 0;
  std::uint32_t productVersionMS = 0;
  std::uint32_t productVersionLS = 0;
};

// A version block whose fixed information is missing, too short or without
// its signature 0xFEEF04BD.
inline constexpr Error kErrorInvalidData = 13;

class Versions {
 public:
  virtual ~Versions() = default;

  // GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA with
  // "\\" (version.dll from the system folder): the file's fixed version
  // information. Fails with the system's code when the file has none or
  // cannot be read (2 no such file, 1813 no version resource; 126 without
  // version.dll), with kErrorInvalidData when the block has no fixed
  // information with its signature; `version` is then left alone.
  virtual Error FileVersion(const std::string& path, FixedVersion& version) = 0;

  // The running program's own version resource (RT_VERSION, id 1, in its own
  // module), its fixed information found by the signature at an even offset.
  // Fails with the system's code when there is no such resource (1813, 1814),
  // with kErrorInvalidData when the signature is missing; `version` is then
  // left alone.
  virtual Error OwnVersion(FixedVersion& version) = 0;
};

}  // namespace platform
