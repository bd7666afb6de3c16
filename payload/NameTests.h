#pragma once
// The tests every reader applies to payload names and target paths: an
// upper-cased copy (a-z only, other bytes untouched) searched for a substring
// anywhere. No path components, no word boundaries.
#include <string>
#include <string_view>

// Copy of `text` with the letters a-z turned into A-Z.
std::string UpperCased(std::string_view text);

// True when the upper-cased copy of `text` contains the upper-cased `marker`.
bool ContainsMarker(std::string_view text, std::string_view marker);

// Checks that `name` is a plain relative path that stays inside the
// installation folder and that Windows writes under this very name: not
// empty, no leading or trailing backslash, no empty, "." or ".." component,
// no colon, forward slash, control character or < > " | ? *, no component
// ending in a dot or a blank (Windows drops them), no component that names a
// device (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 in any letter case, with
// or without an extension, e.g. "nul.txt"). Bytes above 127 are allowed. On
// refusal returns false and puts a short German reason naming the part and
// the rule (e.g. "der Name ist leer") into `reason`, which callers put after
// their own context.
bool IsSafeEntryName(std::string_view name, std::string& reason);
