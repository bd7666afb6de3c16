#pragma once
// What /? and /HELP show: the switches and the exit codes in one box.
#include <string>

// The German text of the help box (code page 1252), caption kHelpCaption.
// Names every switch of kUpdaterSwitches and every code of
// kUpdaterExitCodes.
std::string HelpText();

inline constexpr const char* kHelpCaption = "QuentaUpdate: Schalter und Exit-Codes";
