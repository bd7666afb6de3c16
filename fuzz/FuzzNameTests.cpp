// Fuzz target: the name checks of the Updater and the packer. A name either
// check accepts must be a plain relative path that stays inside the
// installation folder; the marker search must agree with a plain search.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/quenta-pack/PackError.h"
#include "tools/quenta-pack/SourceTree.h"
#include "payload/NameTests.h"

namespace {

// A device Windows opens whatever the folder: the part before the first dot,
// without blanks at its end, in any letter case.
bool NamesDevice(std::string_view part) {
  std::string stem(part.substr(0, part.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (stem == device) return true;
  for (const char* port : {"COM", "LPT"})
    for (const char* digit : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "\xB9", "\xB2", "\xB3"})
      if (stem == std::string(port) + digit) return true;
  return false;
}

// A short alias such as KALMTO~1.EXE: Windows opens the long-named file
// behind it, so a tilde followed by a digit never names a file of its own.
bool LooksLikeShortAlias(std::string_view part) {
  for (std::size_t i = 0; i + 1 < part.size(); ++i)
    if (part[i] == '~' && std::isdigit(static_cast<unsigned char>(part[i + 1]))) return true;
  return false;
}

// A folder whose name holds a program's file name, which the process
// detection would take for the program.
bool FolderLooksLikeProgram(std::string_view part) {
  std::string upper(part);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper.find("KALMTOR.EXE") != std::string::npos || upper.find("OSTREL.EXE") != std::string::npos;
}

// An independent statement of what a safe name is.
bool LooksSafe(std::string_view name) {
  if (name.empty()) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(name.find('\\', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part)
      if (c < 0x20 || std::string_view(":/<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos) return false;
    if (part.back() == '.' || part.back() == ' ' || NamesDevice(part) || LooksLikeShortAlias(part)) return false;
    if (end == name.size()) return true;
    if (FolderLooksLikeProgram(part)) return false;
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string reason;
  const bool safe = IsSafeEntryName(input, reason);
  if (safe != LooksSafe(input)) __builtin_trap();
  if (!safe && reason.empty()) __builtin_trap();

  // The first byte splits the rest into a text and a marker.
  if (size > 0) {
    const std::size_t cut = std::min<std::size_t>(data[0], size - 1);
    const std::string_view text = input.substr(1, cut), marker = input.substr(1 + cut);
    std::string upperText(text), upperMarker(marker);
    for (std::string* s : {&upperText, &upperMarker})
      for (char& c : *s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (ContainsMarker(text, marker) != (upperText.find(upperMarker) != std::string::npos)) __builtin_trap();
  }

  // The packer's container name of a file-system path.
  try {
    const std::string name = ContainerNameOf(std::string(input));
    std::string why;
    if (name.size() > 99 || !IsSafeEntryName(name, why) || name.find('/') != std::string::npos) __builtin_trap();
  } catch (const PackError&) {
  }
  return 0;
}
