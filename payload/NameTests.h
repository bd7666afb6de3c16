#pragma once
// The tests every reader applies to payload names and target paths: an
// upper-cased copy (a-z only, other bytes untouched) searched for a substring
// anywhere. No path components, no word boundaries.
#include <optional>
#include <string>
#include <string_view>

// Copy of `text` with the letters a-z turned into A-Z.
std::string UpperCased(std::string_view text);

// True when the upper-cased copy of `text` contains the upper-cased `marker`.
bool ContainsMarker(std::string_view text, std::string_view marker);

// Why a payload name is refused: the rule it breaks and the offending part
// or character. `part` points into the name that was checked.
enum class NameRule {
  Empty,               // the name is empty
  EdgeBackslash,       // it begins or ends with a backslash
  ForbiddenCharacter,  // `character`: a control character or one of : / < > " | ? *
  EmptyPart,           // two backslashes in a row
  DotPart,             // `part` is "." or ".."
  TrailingDot,         // `part` ends in a dot, which Windows drops
  TrailingBlank,       // `part` ends in a blank, which Windows drops
  DeviceName,          // `part` names a device (CON, CONIN$, CONOUT$, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9)
  ShortName,           // `part` has the short-name form: "~" followed by a digit, as in KALMTO~1.EXE
  ProgramFolder,       // the folder `part` holds "KALMTOR.EXE" or "OSTREL.EXE"
};
struct NameProblem {
  NameRule rule = NameRule::Empty;
  std::string_view part;
  char character = 0;
};

// Checks that `name` is a plain relative path that stays inside the
// installation folder and that Windows writes under this very name: not
// empty, no leading or trailing backslash, no empty, "." or ".." component,
// no colon, forward slash, control character or < > " | ? *, no component
// ending in a dot or a blank (Windows drops them), no component that names a
// device (CON, CONIN$, CONOUT$, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9 in any
// letter case, with or without an extension, e.g. "nul.txt"), no component
// of the short-name form (a "~" followed by a digit: on a volume with short
// names "bin\KALMTO~1.EXE" is the main program itself, past its staging), no
// folder whose name holds "KALMTOR.EXE" or "OSTREL.EXE" (the name tests would
// take a file inside it for the program). Bytes above 127 are allowed.
// Returns the first problem in that order, or nothing for a safe name.
std::optional<NameProblem> FindNameProblem(std::string_view name);

// The Updater's short German reason for `problem`, naming the part and the
// rule (e.g. "der Name ist leer"), which callers put after their own context.
std::string GermanReason(const NameProblem& problem);

// FindNameProblem with the German reason: on refusal returns false and puts
// GermanReason into `reason`.
bool IsSafeEntryName(std::string_view name, std::string& reason);
