/*
 * Turns code page 1252 bytes into Unicode code points, and code points into UTF-8 bytes. Only the
 * 32 bytes 0x80 to 0x9F need the table; every other byte is its own code point.
 */
#include "payload/TextCodes.h"

namespace {

// Unicode code points of the bytes 0x80-0x9F; the bytes 0xA0-0xFF equal
// their code points. The unassigned ones stand for themselves.
constexpr char32_t kHighBytes[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char32_t Cp1252CodePoint(std::uint8_t byte) {
  return byte >= 0x80 && byte < 0xA0 ? kHighBytes[byte - 0x80] : char32_t{byte};
}

// A byte counts as unassigned when the table gives back the byte itself, so this test and
// Cp1252CodePoint always agree.
bool IsUnassignedCp1252(std::uint8_t byte) { return byte >= 0x80 && byte < 0xA0 && kHighBytes[byte - 0x80] == byte; }

// For example, 0xE9 takes the two-byte branch and appends 0xC3 (0xC0 | 3), then 0xA9 (0x80 |
// 0x29).
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
