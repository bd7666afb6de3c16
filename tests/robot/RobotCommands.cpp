// The script's commands: a table of names and the members that run them.
#include "Robot.h"

#include <commctrl.h>

#include <string>

#include "WindowFacts.h"

namespace robot {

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

// Looks up the line's first word in kCommands by exact, case-sensitive comparison and calls the
// first entry that matches through its member pointer, handing it the line after the name; for
// example "click 0x3EA" runs DoClick with `rest` holding the id.
bool Robot::Step(const std::string& line, std::string& error) {
  std::string rest = line;
  const std::string name = NextWord(rest);
  for (const Command& command : kCommands)
    if (name == command.name) return (this->*command.run)(rest, error);
  error = "unknown command \"" + name + "\"";
  return false;
}

// True only while process_ holds no program; start and attach both go through it, so one robot
// drives at most one program at a time.
bool Robot::NotStartedYet(std::string& error) {
  if (process_.hProcess == nullptr) return true;
  error = "the program was already started";
  return false;
}

// The control whose id is the next word; null with `error` set when the
// word is no id or the current window has no such control.
HWND Robot::ControlArgument(std::string& rest, DWORD& id, std::string& error) {
  // ParseNumber takes decimal or 0x notation, so "1002" and "0x3EA" name the same control; Control
  // then looks the id up in the current window and sets its own error when it is absent.
  if (!ParseNumber(NextWord(rest), id)) {
    error = "expected a control id";
    return nullptr;
  }
  return Control(static_cast<int>(id), error);
}

bool Robot::DoStart(std::string& rest, std::string& error) {
  // A program that has ended makes room for the next start.
  if (process_.hProcess != nullptr && ::WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0) Forget();
  // A program still running leaves process_ set, so NotStartedYet fails with "already started"
  // rather than starting a second copy.
  return NotStartedYet(error) && Start(rest, error);
}

bool Robot::DoKill(std::string&, std::string& error) {
  if (process_.hProcess == nullptr) {
    error = "no program to kill";
    return false;
  }
  // The threads that pause-others suspended are resumed and their handles closed before the
  // program goes, so paused_ keeps nothing of the killed process. The wait has no limit, so no
  // later step sees the program still running; its exit code is 1.
  ResumeOthers();
  ::TerminateProcess(process_.hProcess, 1);
  ::WaitForSingleObject(process_.hProcess, INFINITE);
  Forget();
  Write("killed");
  return true;
}

bool Robot::DoAttach(std::string& rest, std::string& error) {
  // Refuses while a program is held; the name is a process's file name, and the optional wait
  // defaults to kDefaultWaitMs, 10000 ms.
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

// byCaption is true for wait-window and false for wait-text; the line holds a quoted text and an
// optional wait, as in `wait-window "Setup" 5000`, and WaitWindow does the polling.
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
  // Only a bare "record" or "record icons" is accepted; "icons" sets DescribeWindow's flag, and
  // each fact it returns becomes its own transcript line.
  if (!option.empty() && option != "icons") {
    error = "unknown record option \"" + option + "\"";
    return false;
  }
  for (const std::string& fact : robot::DescribeWindow(current_, option == "icons")) Write(fact);
  return true;
}

bool Robot::DoClick(std::string& rest, std::string& error) {
  DWORD id = 0;
  // BM_CLICK is posted, not sent, so the step returns at once even when the click opens a modal
  // dialog; a later wait-window or wait-text sees what it did.
  HWND control = ControlArgument(rest, id, error);
  if (control == nullptr) return false;
  ::PostMessageA(control, BM_CLICK, 0, 0);
  return true;
}

// Unlike click, this needs no control with the id in the window: the window itself gets WM_COMMAND
// with the id in the low word, BN_CLICKED in the high word and lParam 0 where a real click would
// carry the button's handle.
bool Robot::DoCommand(std::string& rest, std::string& error) {
  DWORD id = 0;
  if (!ParseNumber(NextWord(rest), id)) {
    error = "expected a control id";
    return false;
  }
  if (!NeedWindow(error)) return false;
  ::PostMessageA(current_, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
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
  // Converting from code page 1252 lets characters outside ASCII reach the control as the script
  // wrote them; the send waits at most 5000 ms and gives up at once on a hung window, and either
  // case becomes this step's error.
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
  ::PostMessageA(current_, WM_CLOSE, 0, 0);
  return true;
}

bool Robot::DoCloseBox(std::string&, std::string& error) {
  if (!NeedWindow(error)) return false;
  ::PostMessageA(current_, WM_SYSCOMMAND, SC_CLOSE, 0);
  return true;
}

bool Robot::DoKey(std::string& rest, std::string& error) {
  if (!NeedWindow(error)) return false;
  const std::string name = NextWord(rest);
  // Only escape, enter and tab are known; any other word maps to 0 and fails.
  const WPARAM key = name == "escape" ? VK_ESCAPE : name == "enter" ? VK_RETURN : name == "tab" ? VK_TAB : 0;
  if (key == 0) {
    error = "unknown key \"" + name + "\"";
    return false;
  }
  // The modal loop's dialog-message handling turns the key into the
  // dialog's command, as for a key typed by the user.
  HWND target = FocusOf(current_);
  // With no focused control on the window's thread, the window itself gets the key. The key-down's
  // lParam holds a repeat count of 1; the key-up's also sets bit 30 (key was down) and bit 31 (key
  // is being released), as for a real keystroke.
  if (target == nullptr) target = current_;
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
  HWND target = FocusOf(current_);
  // Unlike key, chars has no fallback to the window: it needs a focused control.
  if (target == nullptr) {
    error = "no control has the keyboard focus";
    return false;
  }
  // Sent, not posted: when the call returns, the control and its dialog
  // have handled the character, so the next step sees the result.
  for (wchar_t c : Wide1252(text)) {
    DWORD_PTR result = 0;
    // Each UTF-16 unit goes as one WM_CHAR with lParam 1, a repeat count of one; the first
    // character that times out or meets a hung control stops the step, and the characters before
    // it stay typed.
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
  // Writes the control's one-line description with DescribeControl's flag false, the same form
  // that focus writes.
  Write(robot::DescribeControl(control, false));
  return true;
}

bool Robot::DoFocus(std::string&, std::string& error) {
  if (!NeedWindow(error)) return false;
  HWND focus = FocusOf(current_);
  // A focus on the thread that is not a direct child of current_, such as a control of another
  // window on that thread or one nested deeper, is written as "focus none".
  Write(focus != nullptr && ::GetParent(focus) == current_ ? "focus " + robot::DescribeControl(focus, false)
                                                             : std::string("focus none"));
  return true;
}

bool Robot::DoWaitFocus(std::string& rest, std::string& error) {
  DWORD id = 0;
  DWORD waitMs = kDefaultWaitMs;
  HWND control = ControlArgument(rest, id, error);
  if (control == nullptr || !OptionalWait(rest, waitMs, error)) return false;
  // The control is looked up once; the loop then compares the thread's focus with that handle
  // every kPollMs ms. The tick difference is unsigned, so the counter's wrap does no harm: started
  // at 0xFFFFFFF0 and read at 0x10, the difference is 0x20, 32 ms.
  const DWORD start = ::GetTickCount();
  while (FocusOf(current_) != control) {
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
  // The percentage must lie in 0..100; `wait-progress 1001 50 20000` hands control 1001, 50 and
  // 20000 ms to WaitProgress.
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
  // The path is one blank-separated word, unlike the quoted paths that NextPath reads for the file
  // commands; the rest of the line is passed on as the arguments, unparsed.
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

// Like wait-exit, but it polls and writes each new top-level window of the program while it waits.
bool Robot::DoWatchExit(std::string& rest, std::string& error) {
  DWORD waitMs = kDefaultWaitMs;
  return OptionalWait(rest, waitMs, error) && WaitExit(waitMs, true, error);
}

bool Robot::DoSleep(std::string& rest, std::string& error) {
  DWORD ms = 0;
  // The time is in milliseconds, in any notation ParseNumber takes; the robot sleeps all of it and
  // does not check the program meanwhile.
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
  ::GetWindowRect(current_, &rect);
  // The whole rest of the line is the output path; it receives the window's screen position and
  // size, so a rectangle from (100, 50) to (740, 530) is written as "100 50 640 480". The check
  // after writing catches both a file that did not open and a failed write.
  std::ofstream out(rest, std::ios::binary);
  out << rect.left << ' ' << rect.top << ' ' << rect.right - rect.left << ' ' << rect.bottom - rect.top << '\n';
  if (!out) {
    error = "cannot write " + rest;
    return false;
  }
  return true;
}

}  // namespace robot
