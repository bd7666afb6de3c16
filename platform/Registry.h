#pragma once
// The registry, machine-wide, in the view a 32-bit program gets.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Errors.h"

namespace platform {

using RegistryRoot = std::uint32_t;
inline constexpr RegistryRoot kLocalMachine = 0x80000002u;

inline constexpr std::uint32_t kKeyRead = 0x20019;
inline constexpr std::uint32_t kKeyWrite = 0x20006;
// Added to an access: the 64-bit view of the registry, which a 32-bit
// program does not get by default (KEY_WOW64_64KEY; ignored by 32-bit Windows).
inline constexpr std::uint32_t kKeyWow64_64Key = 0x0100;

inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegDword = 4;

// An open key; destroying it closes the key.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // RegQueryValueExA: the type and data of the value `name` (any letter
  // case). `dataLength` goes in as the buffer's capacity in bytes and comes
  // out as the length written. Fails with 2 when the key has no such value,
  // 234 (more data) when the data does not fit (`dataLength` then holds at
  // least the length needed), or the code the call returned (5).
  virtual Error QueryValue(const std::string& name, std::uint32_t& type, std::uint8_t* data,
                           std::uint32_t& dataLength) = 0;

  // RegSetValueExA. Fails with the code the call returned (5 for a key
  // opened without write access).
  virtual Error SetValue(const std::string& name, std::uint32_t type, const void* data,
                         std::uint32_t size) = 0;
  // RegFlushKey. Fails with the code the call returned.
  virtual Error Flush() = 0;
};

struct KeyResult {
  std::unique_ptr<RegistryKey> key;  // null on failure
  Error error = kErrorSuccess;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // RegOpenKeyExA. Fails with a null key and the code the call returned:
  // 2 for a missing key, 5 when the access is denied.
  virtual KeyResult OpenKey(RegistryRoot root, const std::string& subKey, std::uint32_t access) = 0;
  // RegCreateKeyExA with default options and security; opens the key when it
  // exists. Fails with a null key and the code the call returned (5).
  virtual KeyResult CreateKey(RegistryRoot root, const std::string& subKey, std::uint32_t access) = 0;
};

}  // namespace platform
