#pragma once
// The PE image checksum (the one Windows checks for drivers and tools such as
// pefile recompute). Each byte adds its value at its place in a 32-bit word
// of the file, so pieces can be summed in any order, on any thread, and the
// sums simply added.
#include <cstddef>
#include <cstdint>

class PeChecksum {
 public:
  // Adds the `size` bytes that lie at file offset `offset`. Every byte of the
  // file is added once, the checksum field itself as zero bytes; bytes that
  // later replace zero bytes are added again at their offset (zeros count
  // nothing).
  void Add(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
  // Adds the pieces `other` holds.
  void Add(const PeChecksum& other);
  // The checksum of everything added; the file ends after the last byte added.
  std::uint32_t Value() const;

 private:
  std::uint64_t sum_ = 0;  // 32-bit words, carries folded in at the end
  std::uint64_t end_ = 0;
};
