#pragma once
// Version resources through version.dll (from the system folder) and the own
// module's resources.
#include "platform/Versions.h"

namespace platform {

class Win32Versions : public platform::Versions {
 public:
  // GetFileVersionInfoSizeA, GetFileVersionInfoA, VerQueryValueA("\\") of
  // version.dll loaded from the system folder; errors from GetLastError,
  // kErrorInvalidData for a bad fixed block, 126 / 127 when version.dll or
  // one of its functions cannot be had.
  platform::Error FileVersion(const std::string& path, platform::FixedVersion& version) override;
  // FindResourceA(RT_VERSION, 1) on the running program's module, then the
  // signature searched at even offsets of the resource's bytes.
  platform::Error OwnVersion(platform::FixedVersion& version) override;
};

}  // namespace platform
