#pragma once
// The patterns of --exclude.
#include <string_view>

// True when `pattern` matches the payload path `path` (UTF-8, "\" separated)
// or one of its folders. "/" in the pattern counts as "\", A-Z as a-z; "*"
// stands for any run of characters, backslashes included, "?" for one
// character. So ".git" leaves out ".git\config", "*Thumbs.db" every
// Thumbs.db, "Daten\*.bak" the .bak files below Daten.
bool MatchesExclude(std::string_view pattern, std::string_view path);
