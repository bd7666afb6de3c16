#pragma once
// The seam as a run uses it: the user interface that logs and, in a silent
// run, answers every box (RunUserInterface), and the launcher that logs
// every program started and its exit code. Each thread builds its own.
#include <map>
#include <string>

#include "core/RunLog.h"
#include "core/RunOptions.h"
#include "core/RunState.h"
#include "core/RunUserInterface.h"
#include "platform/Platform.h"

class LoggedLauncher : public platform::Launcher {
 public:
  // `inner` starts the programs; both must outlive this object.
  LoggedLauncher(platform::Launcher& inner, RunLog& log) : inner_(inner), log_(log) {}

  // Logs the command line and the folder, or the failure with its code.
  platform::StartResult StartProcess(const char* applicationName, const std::string& commandLine,
                                     std::uint32_t flags, const std::string& currentFolder) override;
  // Logs whether the program started as the desktop user, or that there is
  // no desktop user to start it as.
  platform::DesktopStartResult StartAsDesktopUser(const std::string& program, std::uint32_t flags,
                                                  const std::string& currentFolder) override;
  // Logs the program's exit code the first time a query finds it ended.
  platform::Error ExitCode(platform::Handle process, std::uint32_t& code) override;
  // Logs the program's exit code once the wait is over.
  platform::Error WaitForProcess(platform::Handle process) override;
  void CloseProcess(platform::Handle process) override;

 private:
  void LogEnd(platform::Handle process, std::uint32_t code);

  platform::Launcher& inner_;
  RunLog& log_;
  std::map<platform::Handle, std::string> running_;  // what each started program was called
};

struct RunPlatform {
  // `inner` and the rest must outlive the bundle.
  RunPlatform(platform::Platform& inner, RunLog& log, const RunOptions& options, RunState& run)
      : ui(inner.ui, inner.system, log, options, run),
        launcher(inner.launcher, log),
        platform{inner.files,  inner.registry, inner.modules,  inner.processes, inner.system,
                 ui,           inner.security, launcher,       inner.versions} {}
  RunPlatform(const RunPlatform&) = delete;
  RunPlatform& operator=(const RunPlatform&) = delete;

  RunUserInterface ui;
  LoggedLauncher launcher;
  platform::Platform platform;
};
