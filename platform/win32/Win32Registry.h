#pragma once
// The machine-wide registry through the ANSI registry functions of advapi32.
// Every error is the code the registry call returned (those calls do not set
// the thread's last error).
#include "platform/Registry.h"

namespace platform {

class Win32Registry : public platform::Registry {
 public:
  // RegOpenKeyExA without a view flag: a 32-bit program gets the 32-bit view.
  platform::KeyResult OpenKey(platform::RegistryRoot root, const std::string& subKey,
                              std::uint32_t access) override;
  // RegCreateKeyExA, non-volatile, default security.
  platform::KeyResult CreateKey(platform::RegistryRoot root, const std::string& subKey,
                                std::uint32_t access) override;
};

}  // namespace platform
