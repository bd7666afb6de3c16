/*
 * A scripted system with a virtual clock. now_ moves forward on Sleep, and on each TickCount by
 * tickStep_. Environment names are stored upper-cased. Named mutexes are entries in heldMutexes_:
 * FakeHeldMutex inserts its name when built and erases it when destroyed, so a taken mutex counts
 * as held exactly while its result object lives.
 */
#include "platform/fake/FakeSystem.h"

#include <cstring>

#include "payload/NameTests.h"

namespace fake {

// The German system texts of the codes the Updater meets most.
FakeSystem::FakeSystem()
    : errorTexts_{
          {2, "Das System kann die angegebene Datei nicht finden.\r\n"},
          {3, "Das System kann den angegebenen Pfad nicht finden.\r\n"},
          {5, "Zugriff verweigert\r\n"},
          {32, "Der Prozess kann nicht auf die Datei zugreifen, da sie von einem anderen Prozess verwendet wird.\r\n"},
          {112, "Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden.\r\n"},
          {183, "Eine Datei kann nicht erstellt werden, wenn sie bereits vorhanden ist.\r\n"},
      } {}

bool FakeSystem::GetVersion(platform::OsVersion& version) {
  // On failure the version passed in is left untouched.
  if (failVersion_) return false;
  version = version_;
  return true;
}

// Compares major, then minor. When both are equal the fake counts as service pack 0, so 10.0 asked
// against 6.1 gives true, while 10.0 asked against 10.0 SP1 gives false.
bool FakeSystem::IsWindowsAtLeast(std::uint32_t major, std::uint32_t minor, std::uint32_t servicePack) {
  if (version_.major != major) return version_.major > major;
  if (version_.minor != minor) return version_.minor > minor;
  return servicePack == 0;
}

std::string FakeSystem::SystemErrorText(platform::Error code) {
  const auto it = errorTexts_.find(code);
  // An unknown code gives an empty text.
  return it == errorTexts_.end() ? std::string() : it->second;
}

void FakeSystem::Sleep(std::uint32_t milliseconds) {
  // The clock moves and the sleep is recorded before the hook runs, so the hook sees the new time
  // and may change state for the next loop pass.
  now_ += milliseconds;
  sleeps_.push_back(milliseconds);
  if (onSleep_) onSleep_(now_);
}

std::uint32_t FakeSystem::TickCount() {
  // The reading is taken before the step and truncated to 32 bits: at now_ = 2^32 + 5 it returns
  // 5.
  const auto reading = static_cast<std::uint32_t>(now_);
  now_ += tickStep_;
  return reading;
}

void FakeSystem::SetEnvironment(const std::string& name, const std::string& value) {
  environment_[UpperCased(name)] = value;
}

platform::LocalTime FakeSystem::LocalTimeNow() {
  ++timeReads_;
  return time_;
}

// Follows the GetEnvironmentVariable contract. A missing name gives 0. A buffer that is too small
// gets no bytes, and the size needed with the terminator is returned. Otherwise the length without
// the terminator is returned. For "abc": size 3 returns 4, and size 4 copies and returns 3.
std::uint32_t FakeSystem::EnvironmentVariable(const char* name, char* buffer, std::uint32_t size) {
  const auto it = environment_.find(UpperCased(name));
  if (it == environment_.end()) return 0;
  const std::string& value = it->second;
  if (value.size() + 1 > size) return static_cast<std::uint32_t>(value.size() + 1);
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return static_cast<std::uint32_t>(value.size());
}

namespace {

class FakeHeldMutex : public platform::HeldMutex {
 public:
  FakeHeldMutex(std::set<std::string>& held, std::string name) : held_(held), name_(std::move(name)) {
    held_.insert(name_);
  }
  ~FakeHeldMutex() override { held_.erase(name_); }

 private:
  std::set<std::string>& held_;
  std::string name_;
};

}  // namespace

platform::MutexResult FakeSystem::TakeNamedMutex(const std::string& key, platform::Error error) {
  platform::MutexResult result;
  // The injected error comes first, then a name already held, then taking it.
  if (error != platform::kErrorSuccess) {
    result.error = error;
  } else if (heldMutexes_.count(key)) {
    result.heldElsewhere = true;
  } else {
    result.held = std::make_unique<FakeHeldMutex>(heldMutexes_, key);
  }
  return result;
}

platform::MutexResult FakeSystem::TakeMutex(const std::string& name) { return TakeNamedMutex(name, platform::kErrorSuccess); }

platform::MutexResult FakeSystem::TakeAdminMutex(const std::string& namespaceName, const std::string& mutexName) {
  // The backslash-joined key keeps namespaced mutexes apart from public names that have no
  // backslash.
  return TakeNamedMutex(namespaceName + "\\" + mutexName, adminMutexError_);
}

}  // namespace fake
