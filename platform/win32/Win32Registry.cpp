/*
 * Wraps the ANSI registry calls behind platform::Registry. OpenKey and CreateKey each fill a raw
 * HKEY, and MakeKeyResult either wraps it in a Win32RegistryKey that owns it or returns the call's
 * status with no key. Value queries, writes and flushes then go through that key object, which
 * closes the key when it is destroyed. Every status is the registry code cast unchanged to
 * platform::Error.
 */
#include "platform/win32/Win32Registry.h"

#include <windows.h>

namespace platform {

namespace {

// The enum carries a predefined root key value, so it is widened to pointer size and turned back
// into an HKEY.
HKEY RootKey(platform::RegistryRoot root) { return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(root)); }

// An open key; closed when the key object goes away.
class Win32RegistryKey : public platform::RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { ::RegCloseKey(key_); }
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  platform::Error QueryValue(const std::string& name, std::uint32_t& type, std::uint8_t* data,
                             std::uint32_t& dataLength) override {
    DWORD valueType = 0;
    // dataLength goes in as the buffer's size in bytes and comes back as the byte count the call
    // reported, also when the call fails.
    DWORD dataBytes = dataLength;
    const LONG status = ::RegQueryValueExA(key_, name.c_str(), nullptr, &valueType, data, &dataBytes);
    type = valueType;
    dataLength = dataBytes;
    return static_cast<platform::Error>(status);
  }

  platform::Error SetValue(const std::string& name, std::uint32_t type, const void* data,
                           std::uint32_t size) override {
    return static_cast<platform::Error>(
        ::RegSetValueExA(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), size));
  }

  platform::Error Flush() override { return static_cast<platform::Error>(::RegFlushKey(key_)); }

 private:
  HKEY key_;
};

platform::KeyResult MakeKeyResult(LONG status, HKEY key) {
  // On failure no key object is built, so the null HKEY is never wrapped or closed.
  if (status != ERROR_SUCCESS) return {nullptr, static_cast<platform::Error>(status)};
  return {std::make_unique<Win32RegistryKey>(key), platform::kErrorSuccess};
}

}  // namespace

platform::KeyResult Win32Registry::OpenKey(platform::RegistryRoot root, const std::string& subKey,
                                           std::uint32_t access) {
  HKEY key = nullptr;
  // Reserved argument 0 and no extra options; `access` is passed straight through as the requested
  // rights.
  const LONG status = ::RegOpenKeyExA(RootKey(root), subKey.c_str(), 0, access, &key);
  return MakeKeyResult(status, key);
}

platform::KeyResult Win32Registry::CreateKey(platform::RegistryRoot root, const std::string& subKey,
                                             std::uint32_t access) {
  HKEY key = nullptr;
  // REG_OPTION_NON_VOLATILE keeps the key after a restart; the final null means the caller is not
  // told whether the key was new or already there.
  const LONG status = ::RegCreateKeyExA(RootKey(root), subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                        nullptr, &key, nullptr);
  return MakeKeyResult(status, key);
}

}  // namespace platform
