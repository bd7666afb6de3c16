#include "app/CommandLine.h"

#include <string>

namespace {
// Letters a-z only: in code page 1252 no other byte upper-cases to ASCII, so
// this finds exactly what the system's upper-casing would.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool HasCheckAdminSwitch(std::string_view commandLine) {
  std::string upper(commandLine);
  for (char& c : upper) c = UpperAscii(c);
  return upper.find("CHECKADMIN") != std::string::npos;
}
