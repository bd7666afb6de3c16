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
    start = end + 1;
  }
  return true;
}
