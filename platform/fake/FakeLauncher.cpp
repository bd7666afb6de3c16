/*
 * Records every start attempt and decides whether it fails: first from the program's script, then
 * from the fake file system, then from the current folder. Each successful start and each adoption
 * gets a handle in open_, tied to the upper-cased program path. ExitCode and WaitForProcess look
 * that path up until CloseProcess erases the handle. Exit codes come from the program's script,
 * one per query.
 */
#include "platform/fake/FakeLauncher.h"

#include <algorithm>

#include "payload/NameTests.h"
#include "platform/fake/FakeFileSystem.h"

namespace fake {

// Scripts and running handles share this key, so "c:\App.exe" and "C:\APP.EXE" name the same
// program.
std::string FakeLauncher::KeyOf(const std::string& text) {
  return UpperCased(text);
}

// The program a start names: the application name, or the command line's
// first word (quoted, or up to the first blank).
std::string FakeLauncher::ProgramOf(const char* applicationName, const std::string& commandLine) {
  if (applicationName) return applicationName;
  // A quoted name runs to the next quote, or to the end if it is never closed: "\"C:\a b\x.exe\"
  // /s" gives C:\a b\x.exe. Unquoted, "x.exe /s" gives x.exe, and a line with no blank is taken
  // whole.
  if (!commandLine.empty() && commandLine[0] == '"') {
    const auto close = commandLine.find('"', 1);
    return commandLine.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return commandLine.substr(0, commandLine.find(' '));
}

void FakeLauncher::SetScript(const std::string& program, Script script) { scripts_[KeyOf(program)] = std::move(script); }

std::vector<std::string> FakeLauncher::ProgramsRun() const {
  std::vector<std::string> programs;
  for (const Started& start : started_)
    if (start.error == platform::kErrorSuccess) programs.push_back(start.program);
  return programs;
}

platform::StartResult FakeLauncher::StartProcess(const char* applicationName, const std::string& commandLine,
                                                 std::uint32_t flags, const std::string& currentFolder) {
  Started start;
  if (applicationName) start.application = applicationName;
  start.commandLine = commandLine;
  start.flags = flags;
  start.currentFolder = currentFolder;
  start.program = ProgramOf(applicationName, commandLine);
  const std::string key = KeyOf(start.program);
  const auto script = scripts_.find(key);
  // A script's startError wins over every file check; only after it do a missing program (or a
  // folder) and then a missing current folder count.
  if (script != scripts_.end() && script->second.startError != platform::kErrorSuccess)
    start.error = script->second.startError;
  else if (!files_.Exists(start.program) || files_.IsDirectory(start.program))
    start.error = platform::kErrorFileNotFound;
  else if (!files_.IsDirectory(currentFolder))
    start.error = platform::kErrorDirectory;
  // Failed attempts are kept too, so Starts() shows them; ProgramsRun filters them out.
  started_.push_back(start);
  if (start.error != platform::kErrorSuccess) return {platform::kNullHandle, start.error};

  // Adopt draws from the same counter, so no two handles are equal.
  const platform::Handle handle = nextHandle_;
  nextHandle_ += 4;
  open_[handle] = Running{key};
  // The handle is registered before the hook runs, so the hook may already query it.
  if (onStart_) onStart_(start);
  return {handle, platform::kErrorSuccess};
}

platform::DesktopStartResult FakeLauncher::StartAsDesktopUser(const std::string& program, std::uint32_t flags,
                                                              const std::string& currentFolder) {
  // The last field set to true reports the way as missing. Nothing is recorded in that case.
  if (!desktopUser_) return {platform::kNullHandle, platform::kErrorSuccess, true};
  if (desktopShellError_ != platform::kErrorSuccess) {
    Started start;
    start.application = program;
    start.flags = flags;
    start.program = program;
    start.currentFolder = currentFolder;
    start.error = desktopShellError_;
    start.asDesktopUser = true;
    started_.push_back(start);
    return {platform::kNullHandle, desktopShellError_, false};
  }
  // StartProcess always pushes one Started, so back() is the entry it just made. The empty command
  // line makes the program come from the application name.
  const platform::StartResult started = StartProcess(program.c_str(), "", flags, currentFolder);
  started_.back().asDesktopUser = true;
  return {started.process, started.error, false};
}

// Not recorded as a start, so ProgramsRun and Starts do not list it.
platform::Handle FakeLauncher::Adopt(const std::string& program) {
  const platform::Handle handle = nextHandle_;
  nextHandle_ += 4;
  open_[handle] = Running{KeyOf(program)};
  return handle;
}

platform::Error FakeLauncher::ExitCode(platform::Handle process, std::uint32_t& code) {
  ++exitCodeQueries_;
  const auto it = open_.find(process);
  if (it == open_.end()) return platform::kErrorInvalidHandle;
  // With no script, the default Script answers, with its single exit code 0.
  Script script;
  if (const auto found = scripts_.find(it->second.key); found != scripts_.end()) script = found->second;
  if (script.exitCodeError != platform::kErrorSuccess) return script.exitCodeError;
  // A test's empty list counts as {0}; only the local copy changes.
  if (script.exitCodes.empty()) script.exitCodes.push_back(0);
  // Each successful query advances this handle's own count, clamped to the last code: with
  // exitCodes {7, 7, 0} the queries give 7, 7, 0, 0, and so on. A failing query returns before
  // this point and advances nothing.
  const std::size_t poll = std::min(it->second.polls++, script.exitCodes.size() - 1);
  code = script.exitCodes[poll];
  return platform::kErrorSuccess;
}

// Returns at once and leaves the exit-code count untouched.
platform::Error FakeLauncher::WaitForProcess(platform::Handle process) {
  const auto it = open_.find(process);
  if (it == open_.end()) return platform::kErrorInvalidHandle;
  waits_.push_back(it->second.key);
  return platform::kErrorSuccess;
}

// Erasing an unknown handle does nothing; later queries on the erased handle fail with
// kErrorInvalidHandle.
void FakeLauncher::CloseProcess(platform::Handle process) { open_.erase(process); }

}  // namespace fake
