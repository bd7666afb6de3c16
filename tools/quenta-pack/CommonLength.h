#pragma once
// How many bytes two places share from their starts, eight at a time.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the first differing byte is found by its low bits");

// The length of the longest common start of `a` and `b`, at most `most`.
inline std::size_t CommonLength(const std::uint8_t* a, const std::uint8_t* b, std::size_t most) {
  std::size_t n = 0;
  while (n + 8 <= most) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + static_cast<std::size_t>(std::countr_zero(x ^ y) / 8);
    n += 8;
  }
  while (n < most && a[n] == b[n]) ++n;
  return n;
}
