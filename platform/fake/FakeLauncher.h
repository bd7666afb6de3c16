#pragma once
// Scripted program starts: records every process the logic starts, finds the
// program in the fake file system, and answers exit-code queries and waits
// from a script per program.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Launcher.h"

namespace fake {

class FakeFileSystem;

class FakeLauncher : public platform::Launcher {
 public:
  // One process the logic started (or tried to).
  struct Started {
    std::optional<std::string> application;  // as passed; none for a null name
    std::string commandLine;
    std::uint32_t flags = 0;
    std::string program;  // the program file it names
    std::string currentFolder;
    platform::Error error = platform::kErrorSuccess;  // the start's failure
    bool asDesktopUser = false;  // through StartAsDesktopUser
  };

  // What a program does once started, keyed by its path.
  struct Script {
    platform::Error startError = platform::kErrorSuccess;  // the start fails with this
    // Codes the exit-code queries report, one a query; the last one stays.
    std::vector<std::uint32_t> exitCodes{0};
    // Every exit-code query fails with this (0: none does).
    platform::Error exitCodeError = platform::kErrorSuccess;
  };

  // Programs are looked up in `files`: a program that is not there fails to
  // start with 2, a current folder that is not there with 267, as on Windows.
  explicit FakeLauncher(const FakeFileSystem& files) : files_(files) {}

  // --- set-up and inspection for tests ---
  void SetScript(const std::string& program, Script script);
  // Called right after a process started, before the logic sees its handle
  // (a test lets the program do its work here).
  void OnStart(std::function<void(const Started&)> hook) { onStart_ = std::move(hook); }
  // Whether a desktop user is there to start programs as (the default), or
  // the way is missing (no shell, as under Wine); `shellError` makes that way
  // fail with the code as when the shell's process or token is denied.
  void SetDesktopUser(bool present, platform::Error shellError = platform::kErrorSuccess) {
    desktopUser_ = present;
    desktopShellError_ = shellError;
  }
  // A handle of `program` started by someone else (a restart under other
  // credentials), answering waits and exit-code queries from its script.
  platform::Handle Adopt(const std::string& program);

  // Every start, in order, failed ones included.
  const std::vector<Started>& Starts() const { return started_; }
  // Program paths of the starts that succeeded.
  std::vector<std::string> ProgramsRun() const;
  int ExitCodeQueries() const { return exitCodeQueries_; }
  // Programs waited for, in order.
  const std::vector<std::string>& Waits() const { return waits_; }
  int OpenHandles() const { return static_cast<int>(open_.size()); }

  // --- platform::Launcher ---
  platform::StartResult StartProcess(const char* applicationName, const std::string& commandLine,
                                     std::uint32_t flags, const std::string& currentFolder) override;
  // Records the start with asDesktopUser set, then starts as StartProcess
  // does, unless SetDesktopUser says the way is missing or failing.
  platform::DesktopStartResult StartAsDesktopUser(const std::string& program, std::uint32_t flags,
                                                  const std::string& currentFolder) override;
  platform::Error ExitCode(platform::Handle process, std::uint32_t& code) override;
  platform::Error WaitForProcess(platform::Handle process) override;
  void CloseProcess(platform::Handle process) override;

 private:
  struct Running {
    std::string key;  // upper-cased program path
    std::size_t polls = 0;
  };

  static std::string KeyOf(const std::string& text);
  static std::string ProgramOf(const char* applicationName, const std::string& commandLine);

  const FakeFileSystem& files_;
  std::map<std::string, Script> scripts_;
  std::function<void(const Started&)> onStart_;
  std::vector<Started> started_;
  std::vector<std::string> waits_;
  std::map<platform::Handle, Running> open_;
  platform::Handle nextHandle_ = 0x2000;
  int exitCodeQueries_ = 0;
  bool desktopUser_ = true;
  platform::Error desktopShellError_ = platform::kErrorSuccess;
};

}  // namespace fake
