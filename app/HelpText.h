#pragma once
// What /? and /HELP show: the switches and the exit codes in one box, or
// with a silent switch in the log.
#include <string>

#include "core/RunLog.h"

// The German text of the help box (code page 1252), caption kHelpCaption.
// Names every switch of kUpdaterSwitches and has a line for every code of
// kUpdaterExitCodes, taken from that table.
std::string HelpText();

// Writes HelpText into `log`, a line of the log for each of its lines.
void LogHelpText(RunLog& log);

inline constexpr const char* kHelpCaption = "QuentaUpdate: Schalter und Exit-Codes";
