// The robot and the program's windows: finding one, waiting until it
// settles, its controls, its focus and its progress bar.
#include "Robot.h"

#include <commctrl.h>

#include <string>

#include "TextCodec.h"
#include "WindowFacts.h"

namespace robot {

// The window that has the keyboard focus on `window`'s thread; null when
// none has.
HWND FocusOf(HWND window) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

HWND Robot::FindWindowNow(bool byCaption, const std::string& text) {
  for (HWND window : robot::TopLevelWindows(process_.dwProcessId)) {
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
      current_ = window;
      return Settle(error);
    }
    if (::GetTickCount() - start >= waitMs) break;
    // A program that has ended shows no more windows: report it now.
    if (process_.hProcess != nullptr && ::WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0) {
      error = std::string("the program ended without a window with ") + (byCaption ? "caption " : "text ") +
              robot::Quote(text);
      return false;
    }
    ::Sleep(kPollMs);
  }
  error = std::string("no window with ") + (byCaption ? "caption " : "text ") + robot::Quote(text) + " within " +
          std::to_string(waitMs) + " ms";
  std::string seen;
  for (HWND window : robot::TopLevelWindows(process_.dwProcessId)) {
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
  if (::SendMessageTimeoutA(current_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result)) return true;
  error = "the window did not answer within 5000 ms";
  return false;
}

bool Robot::NeedWindow(std::string& error) {
  if (current_ != nullptr && ::IsWindow(current_)) return true;
  error = "no current window (wait-window first)";
  return false;
}

namespace {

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

}  // namespace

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

HWND Robot::Control(int id, std::string& error) {
  if (!NeedWindow(error)) return nullptr;
  HWND control = ::GetDlgItem(current_, id);
  if (control == nullptr) error = "the current window has no control " + std::to_string(id);
  return control;
}

}  // namespace robot
