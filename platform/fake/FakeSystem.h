#pragma once
// System facts under test control, with a virtual clock: a sleep advances the
// clock and costs no real time. Also the environment and a settable local
// time.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/System.h"

namespace fake {

class FakeSystem : public platform::System {
 public:
  FakeSystem();

  void SetVersion(const platform::OsVersion& version) { version_ = version; }
  void FailVersionQuery(bool fail) { failVersion_ = fail; }
  // Text the system gives for `code`; an empty text means the system has none.
  void SetErrorText(platform::Error code, const std::string& text) { errorTexts_[code] = text; }
  void SetCommandLine(const std::string& commandLine) { commandLine_ = commandLine; }
  // Names are matched in any letter case, as Windows does.
  void SetEnvironment(const std::string& name, const std::string& value);
  void SetLocalTime(const platform::LocalTime& time) { time_ = time; }
  int LocalTimeReads() const { return timeReads_; }
  // Called after every sleep, with the clock's new time.
  void OnSleep(std::function<void(std::uint64_t)> hook) { onSleep_ = std::move(hook); }

  std::uint64_t NowMs() const { return now_; }
  // Moves the clock to `milliseconds` (e.g. just before the tick count wraps).
  void SetNowMs(std::uint64_t milliseconds) { now_ = milliseconds; }
  const std::vector<std::uint32_t>& Sleeps() const { return sleeps_; }

  bool GetVersion(platform::OsVersion& version) override;
  // Compares with the version set here (service pack 0).
  bool IsWindowsAtLeast(std::uint32_t major, std::uint32_t minor, std::uint32_t servicePack) override;
  std::string SystemErrorText(platform::Error code) override;
  void Sleep(std::uint32_t milliseconds) override;
  // The clock modulo 2^32, as GetTickCount wraps; each reading also moves it
  // on by the step set here, so a loop that reads it sees time pass without
  // any sleep.
  std::uint32_t TickCount() override;
  void SetTickStep(std::uint32_t milliseconds) { tickStep_ = milliseconds; }
  std::string CommandLine() override { return commandLine_; }
  platform::LocalTime LocalTimeNow() override;
  std::uint32_t EnvironmentVariable(const char* name, char* buffer, std::uint32_t size) override;
  // The folder set here; fails with `error` when one is set (2 by default:
  // no folder set).
  platform::Error CommonAppDataFolder(std::string& folder) override {
    if (commonAppDataError_ != platform::kErrorSuccess) return commonAppDataError_;
    folder = commonAppData_;
    return platform::kErrorSuccess;
  }
  void SetCommonAppDataFolder(const std::string& folder) {
    commonAppData_ = folder;
    commonAppDataError_ = platform::kErrorSuccess;
  }
  void FailCommonAppDataFolder(platform::Error error) { commonAppDataError_ = error; }

  // Mutex names another process holds. A mutex taken here counts as held
  // until released.
  void HoldMutexElsewhere(const std::string& name) { heldMutexes_.insert(name); }
  bool MutexHeld(const std::string& name) const { return heldMutexes_.count(name) != 0; }
  platform::MutexResult TakeMutex(const std::string& name) override;
  // Mutexes in private namespaces live apart from public names: a public
  // name held elsewhere never touches them. Held under "<namespace>\\<mutex>"
  // (MutexHeld, HoldMutexElsewhere). `error` makes every TakeAdminMutex fail
  // (127: the system lacks the calls; 5: not an administrator; 0: none).
  void FailAdminMutex(platform::Error error) { adminMutexError_ = error; }
  platform::MutexResult TakeAdminMutex(const std::string& namespaceName, const std::string& mutexName) override;
  std::string WindowsFolder() override { return windowsFolder_; }

 private:
  platform::MutexResult TakeNamedMutex(const std::string& key, platform::Error error);

  platform::OsVersion version_{10, 0, 19045, platform::kPlatformWin32Nt};
  bool failVersion_ = false;
  std::map<platform::Error, std::string> errorTexts_;
  std::string commandLine_ = "C:\\Temp\\QuentaUpdate.exe";
  std::string commonAppData_;
  platform::Error commonAppDataError_ = platform::kErrorFileNotFound;
  std::uint32_t tickStep_ = 0;
  std::function<void(std::uint64_t)> onSleep_;
  std::uint64_t now_ = 0;
  std::vector<std::uint32_t> sleeps_;
  std::map<std::string, std::string> environment_;  // upper-cased name -> value
  platform::LocalTime time_{2024, 5, 5, 3, 14, 5, 9, 0};
  int timeReads_ = 0;
  std::set<std::string> heldMutexes_;
  platform::Error adminMutexError_ = platform::kErrorSuccess;
  std::string windowsFolder_ = "C:\\Windows";
};

}  // namespace fake
