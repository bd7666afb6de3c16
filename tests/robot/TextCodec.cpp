/*
 * Converts between raw code page 1252 bytes and the quoted, escaped form used by robot scripts and
 * transcripts, and reads window texts as such bytes. Quote writes \\, \" and uppercase \xNN
 * escapes; Unquote accepts exactly these, with hex digits in either letter case, and refuses any
 * other escape, so Unquote reads back whatever Quote writes.
 */
#include "TextCodec.h"

#include <cstdio>
#include <vector>

namespace robot {

std::string Quote(const std::string& text) {
  std::string out = "\"";
  // Taken as unsigned char so that bytes of 0x80 and above compare as large values rather than
  // negative ones.
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x80) {
      char hex[8];
      // "\xFC" takes four characters plus the terminator, which fits in the eight-byte buffer.
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool Unquote(const std::string& line, std::size_t& pos, std::string& out) {
  if (pos >= line.size() || line[pos] != '"') return false;
  out.clear();
  for (std::size_t i = pos + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      pos = i + 1;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= line.size()) return false;
    if (line[i] == '\\' || line[i] == '"') {
      out += line[i];
    } else if (line[i] == 'x' && i + 2 < line.size() && HexDigit(line[i + 1]) >= 0 && HexDigit(line[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(line[i + 1]) * 16 + HexDigit(line[i + 2]));
      i += 2;
    } else {
      return false;
    }
  }
  // The line ended before any closing quote.
  return false;
}

std::string WindowText1252(HWND window) {
  DWORD_PTR length = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return {};
  // Two characters beyond the reported length leave room for the terminating null with one to
  // spare.
  std::vector<wchar_t> wide(length + 2, L'\0');
  DWORD_PTR copied = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXT, wide.size(), reinterpret_cast<LPARAM>(wide.data()),
                             SMTO_ABORTIFHUNG, 2000, &copied)) {
    return {};
  }
  if (copied == 0) return {};
  // The first call only measures the byte count; the second fills the string sized from it.
  const int bytes = ::WideCharToMultiByte(1252, 0, wide.data(), static_cast<int>(copied), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(1252, 0, wide.data(), static_cast<int>(copied), text.data(), bytes, nullptr, nullptr);
  return text;
}

}  // namespace robot
