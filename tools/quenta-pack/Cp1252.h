#pragma once
// Conversion between the file system's UTF-8 names and the container's code
// page 1252 bytes.
#include <string>
#include <string_view>

// Converts UTF-8 text to code page 1252. Returns false when `utf8` is not
// valid UTF-8 or holds a character code page 1252 cannot represent; `out` is
// then unspecified.
bool Utf8ToCp1252(std::string_view utf8, std::string& out);

// Converts code page 1252 bytes to UTF-8. The five byte values code page 1252
// leaves undefined become U+FFFD; never fails.
std::string Cp1252ToUtf8(std::string_view cp1252);
