#pragma once
// The old file the patch fuzz target applies to, and its seeds are made
// against: 64 KiB of words and numbers, so patches between its variants
// have every kind of step.
#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> PatchFuzzBase() {
  std::vector<std::uint8_t> base;
  std::uint32_t state = 12345;
  const char* const words[] = {"Kalmtor ", "Daten ", "0x00401000 ", "\r\n", "Wert=", "\0\0\0\0", "MZ", "Fenster "};
  while (base.size() < (64 << 10)) {
    state = state * 1103515245 + 12345;
    const std::string word = words[(state >> 16) % 8];
    base.insert(base.end(), word.begin(), word.end());
    base.push_back(static_cast<std::uint8_t>(state >> 24));
  }
  base.resize(64 << 10);
  return base;
}
