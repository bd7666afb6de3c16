#pragma once
// How texts appear in robot scripts and transcripts: in double quotes, ASCII
// only; a byte of 0x80 and above or below 0x20 as \xNN (code page 1252),
// a backslash as \\ and a double quote as \". "für" is written "f\xFCr".
#include <windows.h>

#include <string>

namespace robot {

// The code page 1252 bytes of `text` in quoted, escaped form.
std::string Quote(const std::string& text);

// Reads a quoted, escaped text starting at `pos` (which must point at the
// opening quote) into `out` and moves `pos` past the closing quote. Returns
// false on a missing quote or a bad escape.
bool Unquote(const std::string& line, std::size_t& pos, std::string& out);

// The text of window `window` as code page 1252 bytes, whatever the code
// page of this process: read as UTF-16 through WM_GETTEXT (which the system
// carries across processes), then converted. Empty when the window does not
// answer within two seconds.
std::string WindowText1252(HWND window);

}  // namespace robot
