// The robot and the programs it runs: the one it drives, a second instance
// beside it, programs it launches, the wait for the end and the pause of
// the program's other threads.
#include "Robot.h"

#include <tlhelp32.h>

#include <string>

#include "TextCodec.h"
#include "WindowFacts.h"

namespace robot {
namespace {

// Starts `path` with `arguments` behind its quoted name; `commandLine` gets
// the line it was started with, for the transcript.
bool StartProgram(const std::string& path, const std::string& arguments, PROCESS_INFORMATION& process,
                  std::string& commandLine, std::string& error) {
  // The path is quoted so that a path with blanks stays one argument: C:\tools\a b.exe with
  // arguments /x gives "C:\tools\a b.exe" /x. The child inherits no handles, and it takes the
  // robot's environment and current folder.
  commandLine = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  // CreateProcessA may write into its command-line buffer, which is why it gets the string's own
  // writable data.
  if (!::CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    error = "cannot start " + path + ": error " + std::to_string(::GetLastError());
    return false;
  }
  return true;
}


// The id of a running process named `name` (any letter case); 0 when none runs.
DWORD FindProcess(const std::string& name) {
  // Takes one snapshot, compares only the processes' file names and stops at the first match, so
  // of several processes with that name the one listed first is chosen; a failed snapshot also
  // counts as none.
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  DWORD found = 0;
  for (BOOL more = ::Process32First(snapshot, &entry); more && found == 0; more = ::Process32Next(snapshot, &entry)) {
    if (::lstrcmpiA(entry.szExeFile, name.c_str()) == 0) found = entry.th32ProcessID;
  }
  ::CloseHandle(snapshot);
  return found;
}

}  // namespace

Robot::~Robot() {
  ResumeOthers();
  // Exit code 3 marks a program ended at teardown, apart from kill's 1; hThread is checked because
  // an attached program has only a process handle.
  if (process_.hProcess != nullptr) {
    if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      Write("program still running: terminated");
      ::TerminateProcess(process_.hProcess, 3);
    }
    ::CloseHandle(process_.hProcess);
    if (process_.hThread != nullptr) ::CloseHandle(process_.hThread);
  }
  // beside_ only comes from CreateProcess, so both of its handles are set once hProcess is.
  if (beside_.hProcess != nullptr) {
    if (::WaitForSingleObject(beside_.hProcess, 0) == WAIT_TIMEOUT) {
      Write("program beside still running: terminated");
      ::TerminateProcess(beside_.hProcess, 3);
    }
    ::CloseHandle(beside_.hProcess);
    ::CloseHandle(beside_.hThread);
  }
  // A launched program plays its part for the run only.
  for (HANDLE launched : launched_) {
    ::TerminateProcess(launched, 3);
    ::CloseHandle(launched);
  }
}

bool Robot::Start(const std::string& arguments, std::string& error) {
  if (program_.empty()) {
    error = "no program given on the robot's command line";
    return false;
  }
  std::string commandLine;
  // program_ comes from the robot's own command line; the transcript shows the full command line
  // in quotes.
  if (!StartProgram(program_, arguments, process_, commandLine, error)) return false;
  Write("started " + robot::Quote(commandLine));
  return true;
}

bool Robot::StartBeside(const std::string& arguments, std::string& error) {
  // Only one program may run beside per robot: beside_ is never cleared, so a second start-beside
  // fails even after the first has ended.
  if (program_.empty() || beside_.hProcess != nullptr) {
    error = program_.empty() ? "no program given on the robot's command line" : "already started beside";
    return false;
  }
  std::string commandLine;
  if (!StartProgram(program_, arguments, beside_, commandLine, error)) return false;
  Write("started beside " + robot::Quote(commandLine));
  return true;
}

bool Robot::Launch(const std::string& path, const std::string& arguments, std::string& error) {
  PROCESS_INFORMATION launched{};
  std::string commandLine;
  if (!StartProgram(path, arguments, launched, commandLine, error)) return false;
  ::CloseHandle(launched.hThread);
  launched_.push_back(launched.hProcess);
  Write("launched " + robot::Quote(commandLine));
  return true;
}

bool Robot::WaitBeside(DWORD waitMs, std::string& error) {
  if (beside_.hProcess == nullptr) {
    error = "nothing was started beside";
    return false;
  }
  if (::WaitForSingleObject(beside_.hProcess, waitMs) != WAIT_OBJECT_0) {
    error = "the program beside did not end within " + std::to_string(waitMs) + " ms";
    return false;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(beside_.hProcess, &code);
  // Cast to long so that a failure status reads as a negative number: 0xC0000005 is written as
  // -1073741819.
  Write("beside exit " + std::to_string(static_cast<long>(code)));
  return true;
}

bool Robot::Attach(const std::string& name, DWORD waitMs, std::string& error) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    if (const DWORD id = FindProcess(name)) {
      // These rights cover what the other steps do with process_: waiting on it, reading its exit
      // code and terminating it. hThread stays null, which Forget and the destructor allow for;
      // dwProcessId is kept for WaitExit's window list.
      process_.hProcess = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
      if (process_.hProcess == nullptr) {
        error = "cannot open " + name + ": error " + std::to_string(::GetLastError());
        return false;
      }
      process_.dwProcessId = id;
      Write("attached " + robot::Quote(name));
      return true;
    }
    // The search runs at least once, so a wait of 0 still finds a process that is already running.
    if (::GetTickCount() - start >= waitMs) break;
    ::Sleep(kPollMs);
  }
  error = "no process " + robot::Quote(name) + " within " + std::to_string(waitMs) + " ms";
  return false;
}

bool Robot::WaitExit(DWORD waitMs, bool watchWindows, std::string& error) {
  if (process_.hProcess == nullptr) {
    error = "no program was started";
    return false;
  }
  std::vector<HWND> seen;
  const DWORD start = ::GetTickCount();
  for (;;) {
    // Without watching, a single wait of the full waitMs decides. With watching, each round waits
    // kPollMs and then writes each top-level window of the program the first time it is seen, in
    // that order, until the total time runs out.
    if (::WaitForSingleObject(process_.hProcess, watchWindows ? kPollMs : waitMs) == WAIT_OBJECT_0) break;
    if (!watchWindows || ::GetTickCount() - start >= waitMs) {
      error = "the program did not end within " + std::to_string(waitMs) + " ms";
      return false;
    }
    for (HWND window : robot::TopLevelWindows(process_.dwProcessId)) {
      bool known = false;
      for (HWND before : seen) known = known || before == window;
      if (known) continue;
      seen.push_back(window);
      Write("window " + robot::Quote(robot::WindowText1252(window)));
    }
  }
  DWORD code = 0;
  ::GetExitCodeProcess(process_.hProcess, &code);
  Write("exit " + std::to_string(static_cast<long>(code)));
  return true;
}

bool Robot::PauseOthers(std::string& error) {
  if (!NeedWindow(error)) return false;
  DWORD processId = 0;
  const DWORD windowThread = ::GetWindowThreadProcessId(current_, &processId);
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    error = "cannot list the program's threads";
    return false;
  }
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    // The window's own thread is left running, so the window keeps answering messages while the
    // program's other threads stand still; threads that cannot be opened or suspended are skipped
    // without an error.
    if (entry.th32OwnerProcessID != processId || entry.th32ThreadID == windowThread) continue;
    HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    if (::SuspendThread(thread) == static_cast<DWORD>(-1)) {
      ::CloseHandle(thread);
      continue;
    }
    // Each successful suspension keeps its own handle, so pausing twice suspends twice and
    // ResumeOthers undoes both, with one resume per handle.
    paused_.push_back(thread);
  }
  ::CloseHandle(snapshot);
  return Settle(error);
}

void Robot::ResumeOthers() {
  for (HANDLE thread : paused_) {
    ::ResumeThread(thread);
    ::CloseHandle(thread);
  }
  // Emptied so that a second call, from kill or the destructor, resumes nothing twice.
  paused_.clear();
}

}  // namespace robot
