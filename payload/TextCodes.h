#pragma once
// The code page the container's names and the Updater's texts are written
// in (1252), as Unicode, and UTF-8: shared by the Updater's log and the
// packer, so both read a byte the same way.
#include <cstdint>
#include <string>

// The Unicode code point of a code page 1252 byte, as Windows converts it:
// the five bytes the code page leaves unassigned keep their own value.
char32_t Cp1252CodePoint(std::uint8_t byte);

// One of the five bytes (81, 8D, 8F, 90, 9D) code page 1252 leaves unassigned.
bool IsUnassignedCp1252(std::uint8_t byte);

// Appends the UTF-8 form of the code point `cp` to `out`.
void AppendUtf8(std::string& out, char32_t cp);
