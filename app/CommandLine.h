#pragma once
// The Updater's command line: the "CHECKADMIN" switch of old and the switches
// for unattended runs.
#include <string>
#include <string_view>

#include "core/RunOptions.h"

// True when the whole command line, the program's own path included,
// contains "CHECKADMIN" in any letter case, anywhere (also inside a longer
// word or a folder name). Never fails.
bool HasCheckAdminSwitch(std::string_view commandLine);

// The switches /S, /LOG=path, /WAIT=seconds and /CADREPLACE, each a whole
// token of the command line in any letter case; /s, -S, /quiet and /qn are
// the silent run too. Tokens are separated by blanks and tabs; double quotes
// group blanks into a token and are dropped ("/LOG=C:\Mein Log\x.log" and
// /LOG="C:\Mein Log\x.log" are the same). The first token is the program's
// own path and never a switch; /? and /HELP ask for the help. Of /LOG and
// /WAIT the last one given counts: an empty /LOG= and a /WAIT= that is not
// a number of seconds up to kMaxWaitSeconds (leading zeros allowed) are
// named in `problems` when they are the last. A token starting with "/" or
// "-" that is none of these (and holds no "CHECKADMIN") is named there too;
// a run with problems starts no update. Never fails.
RunOptions ParseRunOptions(std::string_view commandLine);

// The switches of `commandLine` that a restart of the Updater passes on, as
// the Updater's own parser reads them back: every token ParseRunOptions takes
// as a switch, each in double quotes (a token never holds one), joined by
// blanks; empty when there are none. The help and unknown tokens are left
// out. Never fails.
std::string SwitchesToPassOn(std::string_view commandLine);
