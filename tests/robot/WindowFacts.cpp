/*
 * Enumerates windows through system callbacks and turns a window and its direct child controls
 * into one-line facts for the robot's transcript. TopLevelWindows passes a Search as the
 * callback's context to filter by process and visibility. DescribeWindow writes the window's own
 * lines first, then one DescribeControl line per direct child in enumeration order. Texts and
 * class names go through Quote and styles through Hex, so every line stays ASCII.
 */
#include "WindowFacts.h"

#include <cstdio>
#include <vector>

#include "TextCodec.h"

namespace robot {

namespace {

// Carries the wanted process into CollectTopLevel and the matching windows back out; a process id
// of 0 matches every process.
struct Search {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if ((search->processId == 0 || owner == search->processId) && ::IsWindowVisible(window)) {
    search->found.push_back(window);
  }
  // Returning TRUE keeps the enumeration going over every top-level window.
  return TRUE;
}

BOOL CALLBACK CollectChildren(HWND window, LPARAM context) {
  // Collects descendants at every depth; DescribeWindow filters them afterwards.
  reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
  return TRUE;
}

std::string Hex(unsigned long value) {
  char text[16];
  // Always eight zero-padded hex digits, e.g. 0x1F is written "0x0000001F".
  std::snprintf(text, sizeof text, "0x%08lX", value);
  return text;
}

// Whether an icon static shows an icon. Which one cannot be told from here:
// icon handles of another process cannot be read back under Wine.
std::string IconState(HWND control) {
  DWORD_PTR icon = 0;
  // A control that does not answer within two seconds gives "unknown", so a hung window cannot
  // stall the record.
  if (!::SendMessageTimeoutA(control, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 2000, &icon)) return "unknown";
  return icon != 0 ? "shown" : "none";
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD processId) {
  Search search{processId, {}};
  ::EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string ClassName(HWND window) {
  char name[256] = {};
  ::GetClassNameA(window, name, sizeof name);
  return name;
}

std::vector<std::string> DescribeWindow(HWND window, bool withIcons) {
  std::vector<std::string> lines;
  lines.push_back("window caption " + Quote(WindowText1252(window)));
  lines.push_back("window class " + Quote(ClassName(window)));
  HWND owner = ::GetWindow(window, GW_OWNER);
  // An owned window names its owner's caption; an unowned one writes "none".
  lines.push_back(std::string("window owner ") + (owner != nullptr ? Quote(WindowText1252(owner)) : "none"));
  lines.push_back("window style " + Hex(static_cast<unsigned long>(::GetWindowLongA(window, GWL_STYLE))) +
                  " exstyle " + Hex(static_cast<unsigned long>(::GetWindowLongA(window, GWL_EXSTYLE))));
  lines.push_back(std::string("window ") + (::IsWindowEnabled(window) ? "enabled" : "disabled"));

  std::vector<HWND> children;
  ::EnumChildWindows(window, &CollectChildren, reinterpret_cast<LPARAM>(&children));
  for (HWND child : children) {
    // EnumChildWindows also reports grandchildren, such as controls inside a child window;
    // comparing the parent drops those.
    if (::GetParent(child) != window) continue;  // direct children only
    lines.push_back(DescribeControl(child, withIcons));
  }
  return lines;
}

std::string DescribeControl(HWND control, bool withIcons) {
  const int id = ::GetDlgCtrlID(control);
  const unsigned long style = static_cast<unsigned long>(::GetWindowLongA(control, GWL_STYLE));
  std::string fact = "control " + std::to_string(id) + " class " + Quote(ClassName(control)) + " text " +
                     Quote(WindowText1252(control)) + (::IsWindowVisible(control) ? " visible" : " hidden") +
                     (::IsWindowEnabled(control) ? " enabled" : " disabled") + " style " + Hex(style);
  // SS_TYPEMASK isolates the static's type field, so an icon static matches whatever other style
  // bits it has.
  if (withIcons && ClassName(control) == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
    fact += " icon " + IconState(control);
  }
  return fact;
}

}  // namespace robot
