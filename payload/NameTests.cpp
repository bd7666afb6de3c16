#include "payload/NameTests.h"

#include <algorithm>

std::string UpperCased(std::string_view text) {
  std::string copy(text);
  // Only a-z: code page 1252 letters above 127 stay as packaged.
  std::transform(copy.begin(), copy.end(), copy.begin(), [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return copy;
}

bool ContainsMarker(std::string_view text, std::string_view marker) {
  return UpperCased(text).find(UpperCased(marker)) != std::string::npos;
}

namespace {

bool IsForbiddenCharacter(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case ':':  // drive letter or alternate data stream
    case '/':  // a second separator would slip past the component checks
    case '<':
    case '>':
    case '"':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

// Windows opens these devices in any folder, in any letter case and with any
// extension: "Hilfe\NUL.txt" is written into the NUL device. It also counts
// the superscripts 1, 2 and 3 (code page 1252 B9, B2, B3) as digits here.
bool IsDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = UpperCased(base);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
  if (upper.size() != 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  const auto digit = static_cast<unsigned char>(upper[3]);
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

bool IsSafeEntryName(std::string_view name, std::string& reason) {
  if (name.empty()) {
    reason = "der Name ist leer";
    return false;
  }
  if (name.front() == '\\' || name.back() == '\\') {
    reason = "der Name beginnt oder endet mit einem Backslash";
    return false;
  }
  for (unsigned char c : name) {
    if (IsForbiddenCharacter(c)) {
      reason = "der Name enthält ein unzulässiges Zeichen";
      return false;
    }
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('\\', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view component = name.substr(start, end - start);
    if (component.empty()) {
      reason = "der Name enthält einen leeren Pfadteil";
      return false;
    }
    if (component == "." || component == "..") {
      reason = "der Name enthält den Pfadteil \"" + std::string(component) + "\"";
      return false;
    }
    // Windows drops a trailing dot or blank: "liesmich.txt." becomes "liesmich.txt".
    if (component.back() == '.' || component.back() == ' ') {
      reason = "der Pfadteil \"" + std::string(component) + "\" endet mit einem " +
               (component.back() == '.' ? "Punkt" : "Leerzeichen");
      return false;
    }
    if (IsDeviceName(component)) {
      reason = "der Pfadteil \"" + std::string(component) + "\" ist ein Gerätename von Windows";
      return false;
    }
    start = end + 1;
  }
  return true;
}
