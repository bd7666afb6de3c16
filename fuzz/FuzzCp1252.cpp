// Fuzz target: the name conversion between UTF-8 and code page 1252. What
// converts one way must come back unchanged the other way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/quenta-pack/Cp1252.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string cp1252;
  if (Utf8ToCp1252(text, cp1252)) {
    if (Cp1252ToUtf8(cp1252) != text) __builtin_trap();
  }
  // Every byte string reads as UTF-8; all but the five unassigned bytes come back.
  const std::string utf8 = Cp1252ToUtf8(text);
  std::string back;
  const bool hasUnassigned = text.find_first_of(std::string_view("\x81\x8D\x8F\x90\x9D", 5)) != std::string_view::npos;
  if (Utf8ToCp1252(utf8, back) == hasUnassigned) __builtin_trap();
  if (!hasUnassigned && back != text) __builtin_trap();
  return 0;
}
