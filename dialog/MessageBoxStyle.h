#pragma once
// Rules shared by every message box of the program.
#include <cstdint>
#include <string>
#include <string_view>

// The style of an application message box: when `style` carries no icon, OK
// and OK/Cancel boxes get the exclamation icon and Yes/No and Yes/No/Cancel
// boxes the question icon; any other style is returned unchanged.
std::uint32_t WithDefaultIcon(std::uint32_t style);

// The caption of boxes that pass none: the file name of `modulePath` without
// its folder and without its last extension ("C:\x\QuentaUpdate.exe" ->
// "QuentaUpdate"). A dot inside a folder name is not an extension.
std::string ProgramNameFromPath(std::string_view modulePath);
