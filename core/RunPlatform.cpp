/*
 * LoggedLauncher passes every call to `inner_` and logs starts, failures and exit codes in German.
 * A successful start records the handle and the program's name in `running_`. When ExitCode or
 * WaitForProcess first sees that process ended, it logs the code once and drops the entry.
 * CloseProcess drops the entry without logging. `running_` has no lock, so each instance stays on
 * one thread.
 */
#include "core/RunPlatform.h"

platform::StartResult LoggedLauncher::StartProcess(const char* applicationName, const std::string& commandLine,
                                                   std::uint32_t flags, const std::string& currentFolder) {
  // The logged name is the command line, or the application name when the command line is empty
  // and a name is given.
  const std::string program = commandLine.empty() && applicationName != nullptr ? applicationName : commandLine;
  const platform::StartResult started = inner_.StartProcess(applicationName, commandLine, flags, currentFolder);
  if (started.process == platform::kNullHandle) {
    log_.Format("Programm nicht gestartet (Fehler %u): %s", static_cast<unsigned>(started.error), program.c_str());
  } else {
    log_.Format("Programm gestartet: %s (in %s)", program.c_str(), currentFolder.c_str());
    // Only started programs are recorded, so LogEnd can find them later.
    running_[started.process] = program;
  }
  return started;
}

platform::DesktopStartResult LoggedLauncher::StartAsDesktopUser(const std::string& program, std::uint32_t flags,
                                                                const std::string& currentFolder) {
  const platform::DesktopStartResult started = inner_.StartAsDesktopUser(program, flags, currentFolder);
  // This is checked before the handle, since it is a separate failure with its own line.
  if (started.noDesktopUser) {
    log_.Format("Kein angemeldeter Desktop-Benutzer (keine Desktop-Shell) für %s", program.c_str());
  } else if (started.process == platform::kNullHandle) {
    log_.Format("Programm nicht als Desktop-Benutzer gestartet (Fehler %u): %s", static_cast<unsigned>(started.error),
                program.c_str());
  } else {
    log_.Format("Programm als Desktop-Benutzer gestartet: %s (in %s)", program.c_str(), currentFolder.c_str());
    running_[started.process] = program;
  }
  return started;
}

void LoggedLauncher::LogEnd(platform::Handle process, std::uint32_t code) {
  const auto it = running_.find(process);
  // An unknown or already reported handle logs nothing, so each start gets at most one end line.
  if (it == running_.end()) return;
  log_.Format("Programm beendet mit Exit-Code %u: %s", static_cast<unsigned>(code), it->second.c_str());
  running_.erase(it);
}

platform::Error LoggedLauncher::ExitCode(platform::Handle process, std::uint32_t& code) {
  const platform::Error error = inner_.ExitCode(process, code);
  // `kStillActive` means the program is still running, so nothing is logged.
  if (error == platform::kErrorSuccess && code != platform::kStillActive) LogEnd(process, code);
  return error;
}

platform::Error LoggedLauncher::WaitForProcess(platform::Handle process) {
  const platform::Error error = inner_.WaitForProcess(process);
  std::uint32_t code = 0;
  // The code is read from `inner_` directly; if that read fails, nothing is logged and the entry
  // stays.
  if (error == platform::kErrorSuccess && inner_.ExitCode(process, code) == platform::kErrorSuccess) LogEnd(process, code);
  return error;
}

void LoggedLauncher::CloseProcess(platform::Handle process) {
  // The entry is removed first, so a later program that gets the same handle value is not logged
  // under this name.
  running_.erase(process);
  inner_.CloseProcess(process);
}
