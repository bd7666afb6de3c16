/*
 * Converts names between UTF-8 and code page 1252, and explains or displays text that does not
 * convert. DecodeUtf8 reads one strict sequence and CodePointToCp1252 finds its single byte.
 * Utf8ToCp1252, WhyNotCp1252 and Printable all walk text with these two, and differ in what they
 * do at a failure. Cp1252ToUtf8 converts the other way, one byte at a time.
 */
#include "Cp1252.h"

#include <cstdint>
#include <cstdio>

#include "payload/TextCodes.h"

namespace {

bool CodePointToCp1252(char32_t cp, char& byte) {
  // Code points below 0x80 and from 0xA0 to 0xFF equal their byte, so U+00E9 is 0xE9. Any other
  // code point can only be one of the assigned bytes from 0x80 to 0x9F, which are searched.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
    byte = static_cast<char>(cp);
    return true;
  }
  for (std::uint8_t b = 0x80; b < 0xA0; ++b) {
    if (!IsUnassignedCp1252(b) && Cp1252CodePoint(b) == cp) {
      byte = static_cast<char>(b);
      return true;
    }
  }
  return false;
}

// Decodes one UTF-8 sequence at `pos`; refuses overlong forms and surrogates.
bool DecodeUtf8(std::string_view text, std::size_t& pos, char32_t& cp) {
  const auto lead = static_cast<std::uint8_t>(text[pos]);
  int length = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    cp = lead;
    ++pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  // An overlong form fails the minimum; for example, C0 80 decodes to 0, which is under 0x80. pos
  // moves only on success, and the caller must keep pos inside the text.
  if (pos + length > text.size()) return false;
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[pos + i]);
    if ((next & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos += length;
  return true;
}


std::string Hex(unsigned value, int digits) {
  char text[16];
  // Upper-case hex, zero-padded to at least `digits`; 16 bytes hold any unsigned value.
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

}  // namespace


bool Utf8ToCp1252(std::string_view utf8, std::string& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = 0;
    char byte = 0;
    if (!DecodeUtf8(utf8, pos, cp) || !CodePointToCp1252(cp, byte)) return false;
    out += byte;
  }
  return true;
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (char c : cp1252) {
    const auto byte = static_cast<std::uint8_t>(c);
    AppendUtf8(out, IsUnassignedCp1252(byte) ? 0xFFFD : Cp1252CodePoint(byte));
  }
  return out;
}

std::optional<Cp1252Refusal> WhyNotCp1252(std::string_view utf8) {
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const std::size_t at = pos;
    char32_t cp = 0;
    char byte = 0;
    // For broken UTF-8, the byte reported is the one at the start of the sequence, even when a
    // later byte broke it.
    if (!DecodeUtf8(utf8, pos, cp)) return Cp1252Refusal{true, static_cast<std::uint8_t>(utf8[at]), 0};
    if (!CodePointToCp1252(cp, byte)) return Cp1252Refusal{false, 0, cp};
  }
  return std::nullopt;
}

std::string DescribeRefusal(const Cp1252Refusal& refusal) {
  if (refusal.notUtf8) return "byte 0x" + Hex(refusal.byte, 2) + " is not UTF-8";
  std::string character;
  AppendUtf8(character, refusal.character);
  return "the character \"" + character + "\" (U+" + Hex(refusal.character, 4) + ") has no code page 1252 form";
}

std::string Printable(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t at = pos;
    char32_t cp = 0;
    if (!DecodeUtf8(text, pos, cp)) {
      out += "\\x" + Hex(static_cast<std::uint8_t>(text[at]), 2);
      // A bad byte is shown alone and decoding restarts at the next byte, so one broken sequence
      // does not hide the text after it.
      pos = at + 1;
    } else if (cp < 0x20 || cp == 0x7F) {
      out += "<U+" + Hex(cp, 4) + ">";
    } else {
      out.append(text.substr(at, pos - at));
    }
  }
  return out;
}
