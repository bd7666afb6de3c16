// The UI robot: drives the Updater's windows from a script and writes a
// transcript of what they showed, for end-to-end tests under Wine.
//
//   robot.exe <script> <transcript> [program]
//
// Script: one command a line; blank lines and lines starting with # are
// skipped. Texts are quoted and escaped as in the transcript (TextCodec.h).
// Times are in milliseconds (default 10000).
//   start [arguments]            start <program> with the rest of the line as its arguments
//   attach <name> [ms]           wait for a process named <name> (as "QuentaUpdate.exe") that
//                                someone else starts, and drive it as if started here
//   wait-window "<text>" [ms]    wait for a visible top-level window of the program whose
//                                caption starts with <text>; it becomes the current window
//   wait-text "<text>" [ms]      the same for a window with a control whose text contains <text>
//   record [icons]               write the current window's facts; with "icons" also
//                                whether each icon static shows an icon
//   click <id>                   post BM_CLICK to control <id> of the current window
//   command <id>                 post WM_COMMAND <id> to the current window
//   type <id> "<text>"           set the text of edit control <id> (WM_SETTEXT)
//   chars "<text>"               send each character of <text> as WM_CHAR to the control with
//                                the keyboard focus, as typed keys arrive there ("\x08" is
//                                backspace); each is handled before the next is sent
//   read <id>                    write the facts of control <id> of the current window, as record does
//   focus                        write the facts of the control with the keyboard focus
//                                ("focus none" when no control of the current window has it)
//   wait-focus <id> [ms]         wait until control <id> of the current window has the focus
//                                (each wait also lets the window finish the message it is handling)
//   wait-progress <id> <percent> [ms]
//                                wait until progress bar <id> of the current window is visible
//                                and stands at <percent> of its range or more
//   pause-others                 suspend every thread of the program but the current window's,
//                                so a picture can be taken in the middle of the worker's run
//   resume-others                resume the threads pause-others suspended
//   close                        post WM_CLOSE to the current window
//   close-box                    post WM_SYSCOMMAND SC_CLOSE (the caption's close box)
//   key escape|enter|tab         post the key to the current window's focus
//   wait-exit [ms]               wait until the program has ended; writes "exit <code>"
//   kill                         end the program at once (TerminateProcess), as a power loss
//                                or a deployment tool's time-out would; writes "killed"
//   watch-exit [ms]              the same, looking for the program's visible top-level windows
//                                every 10 ms meanwhile: writes "window <caption>" once for each
//                                window seen (a silent run must show none), then "exit <code>"
//   start-beside [arguments]     start a second instance of <program>, not driven, beside the first
//   wait-beside [ms]             wait until that instance has ended; writes "beside exit <code>"
//   launch <path> [arguments]    start another program (its Windows path, without blanks), not
//                                driven and not waited for, e.g. a stand-in after a kill; writes
//                                "launched <command line>"; one still running when the robot
//                                ends is terminated
//   sleep <ms>
//   signal <path>                write the current window's screen rectangle to <path>
//   wait-file <path> [ms]        wait until <path> exists (a path with blanks in double quotes)
//   wait-size <path> <bytes> [ms]
//                                wait until the file <path> holds <bytes> bytes or more (a copy
//                                under way, to stop the program in its middle)
//   touch <path>                 create the empty file <path> (a flag for a program beside)
// A step that fails or times out writes "FAIL line <n>: <reason>" and ends the
// robot with exit code 1; a program still running then is terminated, so no
// run can hang. Exit code 0: every step done.
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TextCodec.h"
#include "WindowFacts.h"

namespace {

constexpr DWORD kDefaultWaitMs = 10000;
constexpr DWORD kPollMs = 10;

class Robot {
 public:
  Robot(std::string program, std::ofstream& transcript) : m_program(std::move(program)), m_transcript(transcript) {}
  ~Robot() {
    ResumeOthers();
    if (m_process.hProcess != nullptr) {
      if (::WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT) {
        Write("program still running: terminated");
        ::TerminateProcess(m_process.hProcess, 3);
      }
      ::CloseHandle(m_process.hProcess);
      if (m_process.hThread != nullptr) ::CloseHandle(m_process.hThread);
    }
    if (m_beside.hProcess != nullptr) {
      if (::WaitForSingleObject(m_beside.hProcess, 0) == WAIT_TIMEOUT) {
        Write("program beside still running: terminated");
        ::TerminateProcess(m_beside.hProcess, 3);
      }
      ::CloseHandle(m_beside.hProcess);
      ::CloseHandle(m_beside.hThread);
    }
    // A launched program plays its part for the run only.
    for (HANDLE launched : m_launched) {
      ::TerminateProcess(launched, 3);
      ::CloseHandle(launched);
    }
  }

  // Lets go of the program, which has ended.
  void Forget() {
    ::CloseHandle(m_process.hProcess);
    if (m_process.hThread != nullptr) ::CloseHandle(m_process.hThread);
    m_process = PROCESS_INFORMATION{};
    m_current = nullptr;
  }

  // Runs one script line through the table of commands; false with `error`
  // set on failure.
  bool Step(const std::string& line, std::string& error);

  void Write(const std::string& fact) {
    m_transcript << fact << '\n';
    m_transcript.flush();
  }

 private:
  bool Start(const std::string& arguments, std::string& error);
  bool Attach(const std::string& name, DWORD waitMs, std::string& error);
  bool WaitWindow(bool byCaption, const std::string& text, DWORD waitMs, std::string& error);
  HWND FindWindowNow(bool byCaption, const std::string& text);
  bool NeedWindow(std::string& error);
  HWND Control(int id, std::string& error);
  bool Settle(std::string& error);
  bool WaitProgress(int id, DWORD percent, DWORD waitMs, std::string& error);
  bool PauseOthers(std::string& error);
  void ResumeOthers();
  bool WaitExit(DWORD waitMs, bool watchWindows, std::string& error);
  bool StartBeside(const std::string& arguments, std::string& error);
  bool WaitBeside(DWORD waitMs, std::string& error);
  bool Launch(const std::string& path, const std::string& arguments, std::string& error);

  // One script command: its name and the member that runs it.
  struct Command {
    const char* name;
    bool (Robot::*run)(std::string& rest, std::string& error);
  };
  static const Command kCommands[];

  bool NotStartedYet(std::string& error);
  HWND ControlArgument(std::string& rest, DWORD& id, std::string& error);
  bool WaitFor(bool byCaption, std::string& rest, std::string& error);
  bool DoStart(std::string& rest, std::string& error);
  bool DoKill(std::string& rest, std::string& error);
  bool DoAttach(std::string& rest, std::string& error);
  bool DoWaitWindow(std::string& rest, std::string& error);
  bool DoWaitText(std::string& rest, std::string& error);
  bool DoRecord(std::string& rest, std::string& error);
  bool DoClick(std::string& rest, std::string& error);
  bool DoCommand(std::string& rest, std::string& error);
  bool DoType(std::string& rest, std::string& error);
  bool DoClose(std::string& rest, std::string& error);
  bool DoCloseBox(std::string& rest, std::string& error);
  bool DoKey(std::string& rest, std::string& error);
  bool DoChars(std::string& rest, std::string& error);
  bool DoRead(std::string& rest, std::string& error);
  bool DoFocus(std::string& rest, std::string& error);
  bool DoWaitFocus(std::string& rest, std::string& error);
  bool DoWaitProgress(std::string& rest, std::string& error);
  bool DoPauseOthers(std::string& rest, std::string& error);
  bool DoResumeOthers(std::string& rest, std::string& error);
  bool DoStartBeside(std::string& rest, std::string& error);
  bool DoWaitBeside(std::string& rest, std::string& error);
  bool DoLaunch(std::string& rest, std::string& error);
  bool DoWaitExit(std::string& rest, std::string& error);
  bool DoWatchExit(std::string& rest, std::string& error);
  bool DoSleep(std::string& rest, std::string& error);
  bool DoSignal(std::string& rest, std::string& error);
  bool DoWaitFile(std::string& rest, std::string& error);
  bool DoWaitSize(std::string& rest, std::string& error);
  bool DoTouch(std::string& rest, std::string& error);

  std::string m_program;
  std::ofstream& m_transcript;
  PROCESS_INFORMATION m_process{};
  PROCESS_INFORMATION m_beside{};
  std::vector<HANDLE> m_launched;  // processes of `launch`
  HWND m_current = nullptr;
  std::vector<HANDLE> m_paused;
};

// Splits off the next blank-separated word of `rest`.
std::string NextWord(std::string& rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string::npos) {
    rest.clear();
    return {};
  }
  const std::size_t end = rest.find(' ', start);
  std::string word = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
  rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
  return word;
}

// The window that has the keyboard focus on `window`'s thread; null when
// none has.
HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

// The script's text is code page 1252, whatever this process's code page is.
std::wstring Wide1252(const std::string& text) {
  std::wstring wide(text.size(), L'\0');
  const int length = ::MultiByteToWideChar(1252, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                           static_cast<int>(wide.size()));
  wide.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  return wide;
}

bool ParseNumber(const std::string& word, DWORD& value) {
  if (word.empty()) return false;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(word.c_str(), &end, 0);
  if (*end != '\0') return false;
  value = static_cast<DWORD>(parsed);
  return true;
}

// A quoted text at the start of `rest` (after blanks); `rest` keeps what follows.
bool NextQuoted(std::string& rest, std::string& text) {
  std::size_t pos = rest.find_first_not_of(' ');
  if (pos == std::string::npos || !robot::Unquote(rest, pos, text)) return false;
  rest = rest.substr(pos);
  return true;
}

bool OptionalWait(std::string& rest, DWORD& waitMs, std::string& error) {
  const std::string word = NextWord(rest);
  waitMs = kDefaultWaitMs;
  if (!word.empty() && !ParseNumber(word, waitMs)) {
    error = "bad time \"" + word + "\"";
    return false;
  }
  return true;
}

// Starts `path` with `arguments` behind its quoted name; `commandLine` gets
// the line it was started with, for the transcript.
bool StartProgram(const std::string& path, const std::string& arguments, PROCESS_INFORMATION& process,
                  std::string& commandLine, std::string& error) {
  commandLine = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  if (!::CreateProcessA(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
    error = "cannot start " + path + ": error " + std::to_string(::GetLastError());
    return false;
  }
  return true;
}

bool Robot::Start(const std::string& arguments, std::string& error) {
  if (m_program.empty()) {
    error = "no program given on the robot's command line";
    return false;
  }
  std::string commandLine;
  if (!StartProgram(m_program, arguments, m_process, commandLine, error)) return false;
  Write("started " + robot::Quote(commandLine));
  return true;
}

bool Robot::StartBeside(const std::string& arguments, std::string& error) {
  if (m_program.empty() || m_beside.hProcess != nullptr) {
    error = m_program.empty() ? "no program given on the robot's command line" : "already started beside";
    return false;
  }
  std::string commandLine;
  if (!StartProgram(m_program, arguments, m_beside, commandLine, error)) return false;
  Write("started beside " + robot::Quote(commandLine));
  return true;
}

bool Robot::Launch(const std::string& path, const std::string& arguments, std::string& error) {
  PROCESS_INFORMATION launched{};
  std::string commandLine;
  if (!StartProgram(path, arguments, launched, commandLine, error)) return false;
  ::CloseHandle(launched.hThread);
  m_launched.push_back(launched.hProcess);
  Write("launched " + robot::Quote(commandLine));
  return true;
}

bool Robot::WaitBeside(DWORD waitMs, std::string& error) {
  if (m_beside.hProcess == nullptr) {
    error = "nothing was started beside";
    return false;
  }
  if (::WaitForSingleObject(m_beside.hProcess, waitMs) != WAIT_OBJECT_0) {
    error = "the program beside did not end within " + std::to_string(waitMs) + " ms";
    return false;
  }
  DWORD code = 0;
  ::GetExitCodeProcess(m_beside.hProcess, &code);
  Write("beside exit " + std::to_string(static_cast<long>(code)));
  return true;
}

// The id of a running process named `name` (any letter case); 0 when none runs.
DWORD FindProcess(const std::string& name) {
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

bool Robot::Attach(const std::string& name, DWORD waitMs, std::string& error) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    if (const DWORD id = FindProcess(name)) {
      m_process.hProcess = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
      if (m_process.hProcess == nullptr) {
        error = "cannot open " + name + ": error " + std::to_string(::GetLastError());
        return false;
      }
      m_process.dwProcessId = id;
      Write("attached " + robot::Quote(name));
      return true;
    }
    if (::GetTickCount() - start >= waitMs) break;
    ::Sleep(kPollMs);
  }
  error = "no process " + robot::Quote(name) + " within " + std::to_string(waitMs) + " ms";
  return false;
}

HWND Robot::FindWindowNow(bool byCaption, const std::string& text) {
  for (HWND window : robot::TopLevelWindows(m_process.dwProcessId)) {
    if (byCaption) {
      if (robot::WindowText1252(window).compare(0, text.size(), text) == 0) return window;
      continue;
    }
    for (HWND child = ::GetWindow(window, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
      if (robot::WindowText1252(child).find(text) != std::string::npos) return window;
    }
  }
  return nullptr;
}

bool Robot::WaitWindow(bool byCaption, const std::string& text, DWORD waitMs, std::string& error) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    if (HWND window = FindWindowNow(byCaption, text)) {
      m_current = window;
      return Settle(error);
    }
    if (::GetTickCount() - start >= waitMs) break;
    // A program that has ended shows no more windows: report it now.
    if (m_process.hProcess != nullptr && ::WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0) {
      error = std::string("the program ended without a window with ") + (byCaption ? "caption " : "text ") +
              robot::Quote(text);
      return false;
    }
    ::Sleep(kPollMs);
  }
  error = std::string("no window with ") + (byCaption ? "caption " : "text ") + robot::Quote(text) + " within " +
          std::to_string(waitMs) + " ms";
  std::string seen;
  for (HWND window : robot::TopLevelWindows(m_process.dwProcessId)) {
    seen += ' ';
    seen += robot::Quote(robot::WindowText1252(window));
  }
  if (!seen.empty()) {
    error += "; windows:";
    error += seen;
  }
  return false;
}

// A window's thread takes a sent message only between two messages it
// handles, so once this returns, whatever handling was under way when the
// wait saw its sign is over and the next step reads the settled window.
bool Robot::Settle(std::string& error) {
  DWORD_PTR result = 0;
  if (::SendMessageTimeoutA(m_current, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result)) return true;
  error = "the window did not answer within 5000 ms";
  return false;
}

bool Robot::WaitExit(DWORD waitMs, bool watchWindows, std::string& error) {
  if (m_process.hProcess == nullptr) {
    error = "no program was started";
    return false;
  }
  std::vector<HWND> seen;
  const DWORD start = ::GetTickCount();
  for (;;) {
    if (::WaitForSingleObject(m_process.hProcess, watchWindows ? kPollMs : waitMs) == WAIT_OBJECT_0) break;
    if (!watchWindows || ::GetTickCount() - start >= waitMs) {
      error = "the program did not end within " + std::to_string(waitMs) + " ms";
      return false;
    }
    for (HWND window : robot::TopLevelWindows(m_process.dwProcessId)) {
      bool known = false;
      for (HWND before : seen) known = known || before == window;
      if (known) continue;
      seen.push_back(window);
      Write("window " + robot::Quote(robot::WindowText1252(window)));
    }
  }
  DWORD code = 0;
  ::GetExitCodeProcess(m_process.hProcess, &code);
  Write("exit " + std::to_string(static_cast<long>(code)));
  return true;
}

bool Robot::NeedWindow(std::string& error) {
  if (m_current != nullptr && ::IsWindow(m_current)) return true;
  error = "no current window (wait-window first)";
  return false;
}

// Where the bar stands, in percent of its range; -1 while it is hidden or
// does not answer.
int ProgressPercent(HWND bar) {
  if (!::IsWindowVisible(bar)) return -1;
  DWORD_PTR position = 0, high = 0;
  if (!::SendMessageTimeoutA(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, 1000, &position) ||
      !::SendMessageTimeoutA(bar, PBM_GETRANGE, FALSE, 0, SMTO_ABORTIFHUNG, 1000, &high) || high == 0)
    return -1;
  return static_cast<int>(static_cast<unsigned long long>(position) * 100 / high);
}

bool Robot::WaitProgress(int id, DWORD percent, DWORD waitMs, std::string& error) {
  HWND bar = Control(id, error);
  if (bar == nullptr) return false;
  const DWORD start = ::GetTickCount();
  while (ProgressPercent(bar) < static_cast<int>(percent)) {
    if (::GetTickCount() - start >= waitMs) {
      error = "progress bar " + std::to_string(id) + " did not reach " + std::to_string(percent) + "% within " +
              std::to_string(waitMs) + " ms";
      return false;
    }
    ::Sleep(1);
  }
  return true;
}

bool Robot::PauseOthers(std::string& error) {
  if (!NeedWindow(error)) return false;
  DWORD processId = 0;
  const DWORD windowThread = ::GetWindowThreadProcessId(m_current, &processId);
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    error = "cannot list the program's threads";
    return false;
  }
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != processId || entry.th32ThreadID == windowThread) continue;
    HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
    if (thread == nullptr) continue;
    if (::SuspendThread(thread) == static_cast<DWORD>(-1)) {
      ::CloseHandle(thread);
      continue;
    }
    m_paused.push_back(thread);
  }
  ::CloseHandle(snapshot);
  return Settle(error);
}

void Robot::ResumeOthers() {
  for (HANDLE thread : m_paused) {
    ::ResumeThread(thread);
    ::CloseHandle(thread);
  }
  m_paused.clear();
}

HWND Robot::Control(int id, std::string& error) {
  if (!NeedWindow(error)) return nullptr;
  HWND control = ::GetDlgItem(m_current, id);
  if (control == nullptr) error = "the current window has no control " + std::to_string(id);
  return control;
}

// The script's commands. Each runs with the rest of its line after the
// command's name and sets `error` when it fails.
const Robot::Command Robot::kCommands[] = {
    {"start", &Robot::DoStart},
    {"kill", &Robot::DoKill},
    {"attach", &Robot::DoAttach},
    {"wait-window", &Robot::DoWaitWindow},
    {"wait-text", &Robot::DoWaitText},
    {"record", &Robot::DoRecord},
    {"click", &Robot::DoClick},
    {"command", &Robot::DoCommand},
    {"type", &Robot::DoType},
    {"close", &Robot::DoClose},
    {"close-box", &Robot::DoCloseBox},
    {"key", &Robot::DoKey},
    {"chars", &Robot::DoChars},
    {"read", &Robot::DoRead},
    {"focus", &Robot::DoFocus},
    {"wait-focus", &Robot::DoWaitFocus},
    {"wait-progress", &Robot::DoWaitProgress},
    {"pause-others", &Robot::DoPauseOthers},
    {"resume-others", &Robot::DoResumeOthers},
    {"start-beside", &Robot::DoStartBeside},
    {"wait-beside", &Robot::DoWaitBeside},
    {"launch", &Robot::DoLaunch},
    {"wait-exit", &Robot::DoWaitExit},
    {"watch-exit", &Robot::DoWatchExit},
    {"sleep", &Robot::DoSleep},
    {"signal", &Robot::DoSignal},
    {"wait-file", &Robot::DoWaitFile},
    {"wait-size", &Robot::DoWaitSize},
    {"touch", &Robot::DoTouch},
};

bool Robot::Step(const std::string& line, std::string& error) {
  std::string rest = line;
  const std::string name = NextWord(rest);
  for (const Command& command : kCommands)
    if (name == command.name) return (this->*command.run)(rest, error);
  error = "unknown command \"" + name + "\"";
  return false;
}

bool Robot::NotStartedYet(std::string& error) {
  if (m_process.hProcess == nullptr) return true;
  error = "the program was already started";
  return false;
}

// The control whose id is the next word; null with `error` set when the
// word is no id or the current window has no such control.
HWND Robot::ControlArgument(std::string& rest, DWORD& id, std::string& error) {
  if (!ParseNumber(NextWord(rest), id)) {
    error = "expected a control id";
    return nullptr;
  }
  return Control(static_cast<int>(id), error);
}

bool Robot::DoStart(std::string& rest, std::string& error) {
  // A program that has ended makes room for the next start.
  if (m_process.hProcess != nullptr && ::WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0) Forget();
  return NotStartedYet(error) && Start(rest, error);
}

bool Robot::DoKill(std::string&, std::string& error) {
  if (m_process.hProcess == nullptr) {
    error = "no program to kill";
    return false;
  }
  ResumeOthers();
  ::TerminateProcess(m_process.hProcess, 1);
  ::WaitForSingleObject(m_process.hProcess, INFINITE);
  Forget();
  Write("killed");
  return true;
}

bool Robot::DoAttach(std::string& rest, std::string& error) {
  if (!NotStartedYet(error)) return false;
  const std::string name = NextWord(rest);
  if (name.empty()) {
    error = "expected a program name";
    return false;
  }
  DWORD waitMs = kDefaultWaitMs;
  return OptionalWait(rest, waitMs, error) && Attach(name, waitMs, error);
}

bool Robot::DoWaitWindow(std::string& rest, std::string& error) { return WaitFor(true, rest, error); }

bool Robot::DoWaitText(std::string& rest, std::string& error) { return WaitFor(false, rest, error); }

bool Robot::WaitFor(bool byCaption, std::string& rest, std::string& error) {
  std::string text;
  if (!NextQuoted(rest, text)) {
    error = "expected a quoted text";
    return false;
  }
  DWORD waitMs = kDefaultWaitMs;
  return OptionalWait(rest, waitMs, error) && WaitWindow(byCaption, text, waitMs, error);
}

bool Robot::DoRecord(std::string& rest, std::string& error) {
  if (!NeedWindow(error)) return false;
  const std::string option = NextWord(rest);
  if (!option.empty() && option != "icons") {
    error = "unknown record option \"" + option + "\"";
    return false;
  }
  for (const std::string& fact : robot::DescribeWindow(m_current, option == "icons")) Write(fact);
  return true;
}

bool Robot::DoClick(std::string& rest, std::string& error) {
  DWORD id = 0;
  HWND control = ControlArgument(rest, id, error);
  if (control == nullptr) return false;
  ::PostMessageA(control, BM_CLICK, 0, 0);
  return true;
}

bool Robot::DoCommand(std::string& rest, std::string& error) {
  DWORD id = 0;
  if (!ParseNumber(NextWord(rest), id)) {
    error = "expected a control id";
    return false;
  }
  if (!NeedWindow(error)) return false;
  ::PostMessageA(m_current, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  return true;
}

bool Robot::DoType(std::string& rest, std::string& error) {
  DWORD id = 0;
  HWND control = ControlArgument(rest, id, error);
  if (control == nullptr) return false;
  std::string text;
  if (!NextQuoted(rest, text)) {
    error = "expected a quoted text";
    return false;
  }
  const std::wstring wide = Wide1252(text);
  DWORD_PTR result = 0;
  if (!::SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_ABORTIFHUNG, 5000,
                             &result)) {
    error = "control " + std::to_string(id) + " did not take the text";
    return false;
  }
  return true;
}

bool Robot::DoClose(std::string&, std::string& error) {
  if (!NeedWindow(error)) return false;
  ::PostMessageA(m_current, WM_CLOSE, 0, 0);
  return true;
}

bool Robot::DoCloseBox(std::string&, std::string& error) {
  if (!NeedWindow(error)) return false;
  ::PostMessageA(m_current, WM_SYSCOMMAND, SC_CLOSE, 0);
  return true;
}

bool Robot::DoKey(std::string& rest, std::string& error) {
  if (!NeedWindow(error)) return false;
  const std::string name = NextWord(rest);
  const WPARAM key = name == "escape" ? VK_ESCAPE : name == "enter" ? VK_RETURN : name == "tab" ? VK_TAB : 0;
  if (key == 0) {
    error = "unknown key \"" + name + "\"";
    return false;
  }
  // The modal loop's dialog-message handling turns the key into the
  // dialog's command, as for a key typed by the user.
  HWND target = FocusOf(m_current);
  if (target == nullptr) target = m_current;
  ::PostMessageA(target, WM_KEYDOWN, key, 0x00000001);
  ::PostMessageA(target, WM_KEYUP, key, 0xC0000001);
  return true;
}

bool Robot::DoChars(std::string& rest, std::string& error) {
  if (!NeedWindow(error)) return false;
  std::string text;
  if (!NextQuoted(rest, text)) {
    error = "expected a quoted text";
    return false;
  }
  HWND target = FocusOf(m_current);
  if (target == nullptr) {
    error = "no control has the keyboard focus";
    return false;
  }
  // Sent, not posted: when the call returns, the control and its dialog
  // have handled the character, so the next step sees the result.
  for (wchar_t c : Wide1252(text)) {
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(target, WM_CHAR, c, 1, SMTO_ABORTIFHUNG, 5000, &result)) {
      error = "the focused control did not take a character";
      return false;
    }
  }
  return true;
}

bool Robot::DoRead(std::string& rest, std::string& error) {
  DWORD id = 0;
  HWND control = ControlArgument(rest, id, error);
  if (control == nullptr) return false;
  Write(robot::DescribeControl(control, false));
  return true;
}

bool Robot::DoFocus(std::string&, std::string& error) {
  if (!NeedWindow(error)) return false;
  HWND focus = FocusOf(m_current);
  Write(focus != nullptr && ::GetParent(focus) == m_current ? "focus " + robot::DescribeControl(focus, false)
                                                             : std::string("focus none"));
  return true;
}

bool Robot::DoWaitFocus(std::string& rest, std::string& error) {
  DWORD id = 0;
  DWORD waitMs = kDefaultWaitMs;
  HWND control = ControlArgument(rest, id, error);
  if (control == nullptr || !OptionalWait(rest, waitMs, error)) return false;
  const DWORD start = ::GetTickCount();
  while (FocusOf(m_current) != control) {
    if (::GetTickCount() - start >= waitMs) {
      error = "control " + std::to_string(id) + " did not get the focus within " + std::to_string(waitMs) + " ms";
      return false;
    }
    ::Sleep(kPollMs);
  }
  // The focus moves in the middle of the key's handling; the default
  // button changes after it.
  return Settle(error);
}

bool Robot::DoWaitProgress(std::string& rest, std::string& error) {
  DWORD id = 0;
  DWORD percent = 0;
  if (!ParseNumber(NextWord(rest), id) || !ParseNumber(NextWord(rest), percent) || percent > 100) {
    error = "expected a control id and a percentage";
    return false;
  }
  DWORD waitMs = kDefaultWaitMs;
  return OptionalWait(rest, waitMs, error) && WaitProgress(static_cast<int>(id), percent, waitMs, error);
}

bool Robot::DoPauseOthers(std::string&, std::string& error) { return PauseOthers(error); }

bool Robot::DoResumeOthers(std::string&, std::string&) {
  ResumeOthers();
  return true;
}

bool Robot::DoStartBeside(std::string& rest, std::string& error) { return StartBeside(rest, error); }

bool Robot::DoWaitBeside(std::string& rest, std::string& error) {
  DWORD waitMs = kDefaultWaitMs;
  return OptionalWait(rest, waitMs, error) && WaitBeside(waitMs, error);
}

bool Robot::DoLaunch(std::string& rest, std::string& error) {
  const std::string path = NextWord(rest);
  if (path.empty()) {
    error = "expected a program's path";
    return false;
  }
  return Launch(path, rest, error);
}

bool Robot::DoWaitExit(std::string& rest, std::string& error) {
  DWORD waitMs = kDefaultWaitMs;
  return OptionalWait(rest, waitMs, error) && WaitExit(waitMs, false, error);
}

bool Robot::DoWatchExit(std::string& rest, std::string& error) {
  DWORD waitMs = kDefaultWaitMs;
  return OptionalWait(rest, waitMs, error) && WaitExit(waitMs, true, error);
}

bool Robot::DoSleep(std::string& rest, std::string& error) {
  DWORD ms = 0;
  if (!ParseNumber(NextWord(rest), ms)) {
    error = "expected a time";
    return false;
  }
  ::Sleep(ms);
  return true;
}

bool Robot::DoSignal(std::string& rest, std::string& error) {
  if (!NeedWindow(error)) return false;
  RECT rect;
  ::GetWindowRect(m_current, &rect);
  std::ofstream out(rest, std::ios::binary);
  out << rect.left << ' ' << rect.top << ' ' << rect.right - rect.left << ' ' << rect.bottom - rect.top << '\n';
  if (!out) {
    error = "cannot write " + rest;
    return false;
  }
  return true;
}

// The next word of `rest`, or a path with blanks in double quotes.
std::string NextPath(std::string& rest) {
  const std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string::npos || rest[start] != '"') return NextWord(rest);
  const std::size_t end = rest.find('"', start + 1);
  if (end == std::string::npos) return NextWord(rest);
  std::string path = rest.substr(start + 1, end - start - 1);
  rest = rest.substr(end + 1);
  return path;
}

bool Robot::DoWaitFile(std::string& rest, std::string& error) {
  const std::string path = NextPath(rest);
  DWORD waitMs = kDefaultWaitMs;
  if (!OptionalWait(rest, waitMs, error)) return false;
  const DWORD start = ::GetTickCount();
  while (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (::GetTickCount() - start >= waitMs) {
      error = "no file " + path + " within " + std::to_string(waitMs) + " ms";
      return false;
    }
    ::Sleep(kPollMs);
  }
  return true;
}

// The file's size as the system shows it to others while it is written.
bool SizeAtLeast(const std::string& path, ULONGLONG bytes) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  return ((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) >= bytes;
}

bool Robot::DoWaitSize(std::string& rest, std::string& error) {
  const std::string path = NextWord(rest);
  const std::string bytesWord = NextWord(rest);
  char* end = nullptr;
  const ULONGLONG bytes = std::strtoull(bytesWord.c_str(), &end, 10);
  if (path.empty() || bytesWord.empty() || *end != '\0') {
    error = "expected a path and a number of bytes";
    return false;
  }
  DWORD waitMs = kDefaultWaitMs;
  if (!OptionalWait(rest, waitMs, error)) return false;
  const DWORD start = ::GetTickCount();
  // Polled every millisecond: a fast copy is over in a fraction of a second.
  while (!SizeAtLeast(path, bytes)) {
    if (::GetTickCount() - start >= waitMs) {
      error = "no " + bytesWord + " bytes in " + path + " within " + std::to_string(waitMs) + " ms";
      return false;
    }
    ::Sleep(1);
  }
  return true;
}

bool Robot::DoTouch(std::string& rest, std::string& error) {
  const std::string path = NextWord(rest);
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot create " + path;
    return false;
  }
  ::CloseHandle(file);
  return true;
}

int RunScript(const char* scriptPath, const char* transcriptPath, const char* program) {
  std::ifstream script(scriptPath, std::ios::binary);
  if (!script) {
    std::fprintf(stderr, "robot: cannot read %s\n", scriptPath);
    return 2;
  }
  std::ofstream transcript(transcriptPath, std::ios::binary | std::ios::trunc);
  if (!transcript) {
    std::fprintf(stderr, "robot: cannot write %s\n", transcriptPath);
    return 2;
  }
  Robot robot(program != nullptr ? program : "", transcript);
  std::string line;
  for (int number = 1; std::getline(script, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    std::string error;
    if (!robot.Step(line.substr(first), error)) {
      const std::string failure = "FAIL line " + std::to_string(number) + ": " + error;
      robot.Write(failure);
      std::fprintf(stderr, "robot: %s\n", failure.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: robot.exe <script> <transcript> [program]\n");
    return 2;
  }
  try {
    return RunScript(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "robot: %s\n", e.what());
    return 2;
  }
}
