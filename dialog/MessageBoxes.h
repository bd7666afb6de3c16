#pragma once
// The program's name and the application message box.
#include <windows.h>

#include <string>

namespace dialog {

// The program file's name without folder and extension ("QuentaUpdate");
// empty when the system cannot tell the module's path.
std::string ProgramName();

// The dialog message box: MessageBoxA owned by `owner`, caption as given or
// the program name for null, style as given. Returns the button pressed (0
// when the box could not be shown).
int ShowDialogMessageBox(HWND owner, const char* text, const char* caption, UINT style);

// MessageBoxA with the program name as caption and `style` used as given,
// owned by the application's main window on the user-interface thread and
// by no window on any other thread. Returns the button pressed (0 when the
// box could not be shown).
int ShowApplicationMessageBox(const char* text, UINT style);

}  // namespace dialog
