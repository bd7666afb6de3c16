#pragma once
// In-memory machine-wide registry: keys and value names compared
// case-insensitively, faults injected per call.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Registry.h"

namespace fake {

enum class RegistryOp { Open, Create, QueryValue, SetValue };

class FakeRegistry : public platform::Registry {
 public:
  struct Value {
    std::string name;
    std::uint32_t type = platform::kRegSz;
    std::string data;  // raw bytes; a REG_SZ includes its terminator
  };

  // --- set-up and inspection for tests ---
  void AddKey(const std::string& subKey);
  void SetString(const std::string& subKey, const std::string& name, const std::string& text);
  void SetDword(const std::string& subKey, const std::string& name, std::uint32_t number);
  // Stores a value with raw data (a text without its terminator, say).
  void SetRaw(const std::string& subKey, Value value);
  // Null when missing.
  const Value* ValueOf(const std::string& subKey, const std::string& name) const;
  int FlushCount() const { return flushes_; }
  // The access the last open of `subKey` asked for; 0 when it was never opened.
  std::uint32_t OpenAccess(const std::string& subKey) const;

  // The next `times` calls of `op` on `subKey` fail with `error` (times < 0:
  // always).
  void InjectFault(RegistryOp op, const std::string& subKey, platform::Error error, int times = -1);

  // --- platform::Registry ---
  platform::KeyResult OpenKey(platform::RegistryRoot root, const std::string& subKey,
                              std::uint32_t access) override;
  platform::KeyResult CreateKey(platform::RegistryRoot root, const std::string& subKey,
                                std::uint32_t access) override;

 private:
  struct Key {
    std::vector<Value> values;
  };
  struct Fault {
    RegistryOp op;
    std::string key;
    platform::Error error;
    int times;
  };
  class OpenedKey;

  static std::string KeyOf(const std::string& subKey);
  bool TakeFault(RegistryOp op, const std::string& key, platform::Error& error);
  void Store(const std::string& subKey, Value value);

  std::map<std::string, Key> keys_;
  std::vector<Fault> faults_;
  int flushes_ = 0;
  std::map<std::string, std::uint32_t> openAccess_;
};

}  // namespace fake
