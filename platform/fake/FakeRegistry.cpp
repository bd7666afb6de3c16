#include "platform/fake/FakeRegistry.h"

#include <cstring>

#include "payload/NameTests.h"

namespace fake {

using platform::Error;

namespace {
bool SameName(const std::string& a, const std::string& b) { return UpperCased(a) == UpperCased(b); }
}  // namespace

class FakeRegistry::OpenedKey : public platform::RegistryKey {
 public:
  OpenedKey(FakeRegistry& registry, std::string key, std::uint32_t access)
      : registry_(registry), key_(std::move(key)), access_(access) {}

  Error QueryInfo(std::uint32_t& valueCount, std::uint32_t& maxValueDataLength) override {
    Error error = 0;
    if (registry_.TakeFault(RegistryOp::QueryInfo, key_, error)) return error;
    const Key& key = registry_.keys_.at(key_);
    valueCount = static_cast<std::uint32_t>(key.values.size());
    maxValueDataLength = 0;
    // As on Windows, where the ANSI call counts a string's data as the
    // system stores it, in UTF-16: twice the bytes RegEnumValueA gives.
    for (const Value& value : key.values) {
      const bool text = value.type == platform::kRegSz || value.type == kRegExpandSz;
      const auto length = static_cast<std::uint32_t>(value.data.size() * (text ? 2 : 1));
      if (length > maxValueDataLength) maxValueDataLength = length;
    }
    return 0;
  }

  Error EnumValue(std::uint32_t index, char* name, std::uint32_t& nameLength, std::uint32_t& type,
                  std::uint8_t* data, std::uint32_t& dataLength) override {
    Error error = 0;
    if (registry_.TakeFault(RegistryOp::EnumValue, key_, error, static_cast<int>(index))) return error;
    const Key& key = registry_.keys_.at(key_);
    if (index >= key.values.size()) return platform::kErrorNoMoreItems;
    const Value& value = key.values[index];
    if (value.name.size() + 1 > nameLength || value.data.size() > dataLength) return platform::kErrorMoreData;
    std::memcpy(name, value.name.c_str(), value.name.size() + 1);
    nameLength = static_cast<std::uint32_t>(value.name.size());
    std::memcpy(data, value.data.data(), value.data.size());
    dataLength = static_cast<std::uint32_t>(value.data.size());
    type = value.type;
    return 0;
  }

  Error SetValue(const std::string& name, std::uint32_t type, const void* data, std::uint32_t size) override {
    Error error = 0;
    if (registry_.TakeFault(RegistryOp::SetValue, key_, error)) return error;
    // As on Windows, only a key opened with KEY_SET_VALUE takes a value.
    if ((access_ & kKeySetValue) == 0) return platform::kErrorAccessDenied;
    registry_.Store(key_, Value{name, type, std::string(static_cast<const char*>(data), size)});
    return 0;
  }

  Error Flush() override {
    ++registry_.flushes_;
    return 0;
  }

 private:
  static constexpr std::uint32_t kKeySetValue = 0x2;
  static constexpr std::uint32_t kRegExpandSz = 2;

  FakeRegistry& registry_;
  std::string key_;
  std::uint32_t access_;
};

std::string FakeRegistry::KeyOf(const std::string& subKey) {
  return UpperCased(subKey);
}

bool FakeRegistry::TakeFault(RegistryOp op, const std::string& key, Error& error, int index) {
  for (Fault& fault : faults_) {
    if (fault.op != op || fault.times == 0 || fault.key != key) continue;
    if (fault.index >= 0 && fault.index != index) continue;
    if (fault.times > 0) --fault.times;
    error = fault.error;
    return true;
  }
  return false;
}

void FakeRegistry::Store(const std::string& subKey, Value value) {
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

void FakeRegistry::AppendValue(const std::string& subKey, Value value) {
  keys_[KeyOf(subKey)].values.push_back(std::move(value));
}

void FakeRegistry::AddKey(const std::string& subKey) { keys_[KeyOf(subKey)]; }

void FakeRegistry::SetString(const std::string& subKey, const std::string& name, const std::string& text) {
  Store(subKey, Value{name, platform::kRegSz, text + '\0'});
}

void FakeRegistry::SetDword(const std::string& subKey, const std::string& name, std::uint32_t number) {
  Store(subKey, Value{name, platform::kRegDword, std::string(reinterpret_cast<const char*>(&number), 4)});
}

bool FakeRegistry::HasKey(const std::string& subKey) const { return keys_.count(KeyOf(subKey)) != 0; }

const FakeRegistry::Value* FakeRegistry::ValueOf(const std::string& subKey, const std::string& name) const {
  const auto it = keys_.find(KeyOf(subKey));
  if (it == keys_.end()) return nullptr;
  for (const Value& value : it->second.values)
    if (SameName(value.name, name)) return &value;
  return nullptr;
}

void FakeRegistry::InjectFault(RegistryOp op, const std::string& subKey, Error error, int times, int index) {
  faults_.push_back(Fault{op, KeyOf(subKey), error, times, index});
}

std::uint32_t FakeRegistry::OpenAccess(const std::string& subKey) const {
  const auto it = openAccess_.find(KeyOf(subKey));
  return it == openAccess_.end() ? 0 : it->second;
}

platform::KeyResult FakeRegistry::OpenKey(platform::RegistryRoot, const std::string& subKey, std::uint32_t access) {
  const std::string key = KeyOf(subKey);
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
  keys_[key];
  return {std::make_unique<OpenedKey>(*this, key, access), 0};
}

}  // namespace fake
