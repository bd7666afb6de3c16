#pragma once
// The Updater's one command-line switch.
#include <string_view>

// True when the whole command line, the program's own path included,
// contains "CHECKADMIN" in any letter case, anywhere (also inside a longer
// word or a folder name). Never fails.
bool HasCheckAdminSwitch(std::string_view commandLine);
