/*
 * An in-memory registry for tests. Keys live in one map under their upper-cased subkey path,
 * whatever root is given, and value names are matched in any letter case. OpenKey and CreateKey
 * hand out OpenedKey objects that hold a reference back to this registry, reading through ValueOf
 * and writing through Store. Each operation first asks TakeFault, so an injected fault wins over
 * any real outcome.
 */
#include "platform/fake/FakeRegistry.h"

#include <cstring>

#include "payload/NameTests.h"

namespace fake {

using platform::Error;

namespace {
// Value names are compared this way, while key paths are already upper-cased by KeyOf.
bool SameName(const std::string& a, const std::string& b) { return UpperCased(a) == UpperCased(b); }
}  // namespace

// Holds a reference to the registry, so it must not outlive it. key_ is already upper-cased.
class FakeRegistry::OpenedKey : public platform::RegistryKey {
 public:
  OpenedKey(FakeRegistry& registry, std::string key, std::uint32_t access)
      : registry_(registry), key_(std::move(key)), access_(access) {}

  Error QueryValue(const std::string& name, std::uint32_t& type, std::uint8_t* data,
                   std::uint32_t& dataLength) override {
    Error error = 0;
    // The fault check comes first, so a faulted query fails even when the value exists.
    if (registry_.TakeFault(RegistryOp::QueryValue, key_, error)) return error;
    const Value* value = registry_.ValueOf(key_, name);
    if (!value) return platform::kErrorFileNotFound;
    // dataLength is set to the real size whether or not it fits, so a caller can resize and retry.
    // For example, a 10-byte value read with dataLength 4 returns kErrorMoreData, sets dataLength
    // to 10, and leaves type and data alone.
    const auto length = static_cast<std::uint32_t>(value->data.size());
    const bool fits = length <= dataLength;
    dataLength = length;
    if (!fits) return platform::kErrorMoreData;
    std::memcpy(data, value->data.data(), length);
    type = value->type;
    return 0;
  }

  Error SetValue(const std::string& name, std::uint32_t type, const void* data, std::uint32_t size) override {
    Error error = 0;
    if (registry_.TakeFault(RegistryOp::SetValue, key_, error)) return error;
    // As on Windows, only a key opened with KEY_SET_VALUE takes a value.
    if ((access_ & kKeySetValue) == 0) return platform::kErrorAccessDenied;
    // Replaces a same-named value found in any case, keeping the old spelling of its name.
    registry_.Store(key_, Value{name, type, std::string(static_cast<const char*>(data), size)});
    return 0;
  }

  Error Flush() override {
    // Counts only; flushes have no fault operation and never fail.
    ++registry_.flushes_;
    return 0;
  }

 private:
  static constexpr std::uint32_t kKeySetValue = 0x2;

  FakeRegistry& registry_;
  std::string key_;
  std::uint32_t access_;
};

std::string FakeRegistry::KeyOf(const std::string& subKey) {
  return UpperCased(subKey);
}

bool FakeRegistry::TakeFault(RegistryOp op, const std::string& key, Error& error) {
  // Faults are checked in the order they were injected. A fault whose times reached 0 is skipped,
  // and a negative one is never decremented, so it fires every time. With times 2, two calls fail
  // and the third passes on.
  for (Fault& fault : faults_) {
    if (fault.op != op || fault.times == 0 || fault.key != key) continue;
    if (fault.times > 0) --fault.times;
    error = fault.error;
    return true;
  }
  return false;
}

void FakeRegistry::Store(const std::string& subKey, Value value) {
  // operator[] creates the key when it is absent, so setting a value also makes its key.
  Key& key = keys_[KeyOf(subKey)];
  for (Value& existing : key.values) {
    if (SameName(existing.name, value.name)) {
      existing.type = value.type;
      existing.data = value.data;
      return;
    }
  }
  key.values.push_back(std::move(value));
}

void FakeRegistry::SetRaw(const std::string& subKey, Value value) { Store(subKey, std::move(value)); }

// operator[] alone creates an empty key and leaves an existing one untouched.
void FakeRegistry::AddKey(const std::string& subKey) { keys_[KeyOf(subKey)]; }

void FakeRegistry::SetString(const std::string& subKey, const std::string& name, const std::string& text) {
  // The terminator is stored too, so "abc" becomes 4 bytes.
  Store(subKey, Value{name, platform::kRegSz, text + '\0'});
}

void FakeRegistry::SetDword(const std::string& subKey, const std::string& name, std::uint32_t number) {
  // The 4 bytes of number are stored in host byte order.
  Store(subKey, Value{name, platform::kRegDword, std::string(reinterpret_cast<const char*>(&number), 4)});
}

const FakeRegistry::Value* FakeRegistry::ValueOf(const std::string& subKey, const std::string& name) const {
  const auto it = keys_.find(KeyOf(subKey));
  if (it == keys_.end()) return nullptr;
  for (const Value& value : it->second.values)
    if (SameName(value.name, name)) return &value;
  return nullptr;
}

void FakeRegistry::InjectFault(RegistryOp op, const std::string& subKey, Error error, int times) {
  faults_.push_back(Fault{op, KeyOf(subKey), error, times});
}

std::uint32_t FakeRegistry::OpenAccess(const std::string& subKey) const {
  const auto it = openAccess_.find(KeyOf(subKey));
  return it == openAccess_.end() ? 0 : it->second;
}

platform::KeyResult FakeRegistry::OpenKey(platform::RegistryRoot, const std::string& subKey, std::uint32_t access) {
  const std::string key = KeyOf(subKey);
  // The access is recorded before the fault and existence checks, so OpenAccess also reports opens
  // that failed.
  openAccess_[key] = access;
  Error error = 0;
  if (TakeFault(RegistryOp::Open, key, error)) return {nullptr, error};
  if (!keys_.count(key)) return {nullptr, platform::kErrorFileNotFound};
  return {std::make_unique<OpenedKey>(*this, key, access), 0};
}

platform::KeyResult FakeRegistry::CreateKey(platform::RegistryRoot, const std::string& subKey,
                                           std::uint32_t access) {
  const std::string key = KeyOf(subKey);
  Error error = 0;
  if (TakeFault(RegistryOp::Create, key, error)) return {nullptr, error};
  // Creates the key only when it is missing and keeps the values of an existing one. A create
  // fails only through an injected fault.
  keys_[key];
  return {std::make_unique<OpenedKey>(*this, key, access), 0};
}

}  // namespace fake
