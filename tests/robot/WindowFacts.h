#pragma once
// Finding the Updater's top-level windows and writing down what they show.
#include <windows.h>

#include <string>
#include <vector>

namespace robot {

// Visible top-level windows of process `processId` (0: of every process),
// in the system's Z order.
std::vector<HWND> TopLevelWindows(DWORD processId);

// The window's class name.
std::string ClassName(HWND window);

// One line per fact about `window` and each of its child controls: caption,
// class, owner's caption, styles; for each control its id, class, text,
// visibility, enabled state and style; with `withIcons`, for an icon static
// also whether it shows an icon ("icon shown" / "icon none").
// Texts in escaped, quoted form.
std::vector<std::string> DescribeWindow(HWND window, bool withIcons);

// The line DescribeWindow writes for child control `control`.
std::string DescribeControl(HWND control, bool withIcons);

}  // namespace robot
