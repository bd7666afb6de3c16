#pragma once
// Conversion between the file system's UTF-8 names and the container's code
// page 1252 bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Converts UTF-8 text to code page 1252. Returns false when `utf8` is not
// valid UTF-8 or holds a character code page 1252 cannot represent; `out` is
// then unspecified.
bool Utf8ToCp1252(std::string_view utf8, std::string& out);

// Converts code page 1252 bytes to UTF-8. The five byte values code page 1252
// leaves undefined become U+FFFD; never fails.
std::string Cp1252ToUtf8(std::string_view cp1252);

// Why `utf8` does not convert to code page 1252: the first byte that is not
// UTF-8, or else the first character code page 1252 cannot hold.
struct Cp1252Refusal {
  bool notUtf8 = false;
  std::uint8_t byte = 0;    // when notUtf8
  char32_t character = 0;   // otherwise
};
std::optional<Cp1252Refusal> WhyNotCp1252(std::string_view utf8);

// The refusal in words, e.g. "byte 0xE4 is not UTF-8" or "the character "Ω"
// (U+03A9) has no code page 1252 form".
std::string DescribeRefusal(const Cp1252Refusal& refusal);

// `text` fit for a one-line message: bytes that are not UTF-8 as \xE4 and
// control characters as <U+0009>, everything else as it is.
std::string Printable(std::string_view text);
