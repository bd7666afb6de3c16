#pragma once
// The Updater's command line: the "CHECKADMIN" switch of old and the switches
// for unattended runs.
#include <string_view>

#include "core/RunOptions.h"

// True when the whole command line, the program's own path included,
// contains "CHECKADMIN" in any letter case, anywhere (also inside a longer
// word or a folder name). Never fails.
bool HasCheckAdminSwitch(std::string_view commandLine);

// The switches /S, /LOG=path, /WAIT=seconds and /CADREPLACE, each a whole
// token of the command line in any letter case. Tokens are separated by
// blanks and tabs; double quotes group blanks into a token and are dropped
// ("/LOG=C:\Mein Log\x.log" and /LOG="C:\Mein Log\x.log" are the same). The
// first token is the program's own path and never a switch; /? and /HELP
// ask for the help box. A token starting with "/" that is none of these
// (and holds no "CHECKADMIN"), an empty /LOG= and a /WAIT= that is not a
// number of seconds up to kMaxWaitSeconds are left out and named in
// `problems`; of a switch given twice the last counts. Never fails.
RunOptions ParseRunOptions(std::string_view commandLine);
