#include "Pattern.h"

#include <cstdint>
#include <string>

namespace {

// Characters to compare: UTF-8 decoded leniently (a byte that starts no
// sequence stands for itself), "/" as "\", A-Z as a-z.
std::u32string Characters(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    char32_t c = lead;
    if (length > 1 && i + length <= text.size()) {
      for (int k = 1; k < length; ++k) c = c << 8 | static_cast<std::uint8_t>(text[i + k]);
      i += length;
    } else {
      ++i;
    }
    if (c == '/') c = '\\';
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    out += c;
  }
  return out;
}

// The usual wildcard walk: on a mismatch, let the last "*" take one more character.
bool Matches(const std::u32string& pattern, const std::u32string& text) {
  std::size_t p = 0, t = 0, star = std::u32string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p, ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::u32string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesExclude(std::string_view pattern, std::string_view path) {
  const std::u32string wanted = Characters(pattern);
  const std::u32string whole = Characters(path);
  if (Matches(wanted, whole)) return true;
  for (std::size_t cut = whole.find('\\'); cut != std::u32string::npos; cut = whole.find('\\', cut + 1))
    if (Matches(wanted, whole.substr(0, cut))) return true;
  return false;
}
