#include "PeChecksum.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the image is little-endian");

namespace {

// A byte's share of the word that holds it.
std::uint64_t PlacedByte(std::uint8_t byte, std::uint64_t offset) {
  return std::uint64_t{byte} << (8 * (offset % 4));
}

}  // namespace

void PeChecksum::Add(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  end_ = std::max(end_, offset + size);
  // Up to the next word boundary of the file, byte by byte.
  for (; size != 0 && offset % 4 != 0; ++offset, ++data, --size) sum_ += PlacedByte(*data, offset);
  // Whole words: a 64-bit sum of 32-bit words cannot overflow below 2^32
  // words, and the compiler vectorises this loop.
  std::uint64_t sum = 0;
  const std::size_t words = size / 4;
  for (std::size_t i = 0; i < words; ++i) {
    std::uint32_t word;
    std::memcpy(&word, data + 4 * i, 4);
    sum += word;
  }
  sum_ += sum;
  offset += 4 * words;
  data += 4 * words;
  size -= 4 * words;
  for (; size != 0; ++offset, ++data, --size) sum_ += PlacedByte(*data, offset);
}

void PeChecksum::Add(const PeChecksum& other) {
  sum_ += other.sum_;
  end_ = std::max(end_, other.end_);
}

std::uint32_t PeChecksum::Value() const {
  std::uint64_t sum = sum_;
  // One's complement folding: 64 to 32 to 16 bits with end-around carries.
  while (sum >> 32) sum = (sum & 0xFFFFFFFFu) + (sum >> 32);
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>((sum & 0xFFFF) + end_);
}
