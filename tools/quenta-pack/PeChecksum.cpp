#include "PeChecksum.h"

#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the image is little-endian");

namespace {

std::uint32_t LoadWord(const std::uint8_t* p) {
  std::uint32_t word;
  std::memcpy(&word, p, 4);
  return word;
}

}  // namespace

void PeChecksum::Add(const std::uint8_t* data, std::size_t size) {
  length_ += size;
  // Words are counted from the start of the file, so finish a word begun by
  // the previous piece first.
  while (pendingCount_ != 0 && pendingCount_ < 4 && size != 0) {
    pending_[pendingCount_++] = *data++;
    --size;
  }
  if (pendingCount_ == 4) {
    sum_ += LoadWord(pending_);
    pendingCount_ = 0;
  }
  // A 64-bit sum of 32-bit words cannot overflow for files below 2^32 words.
  std::uint64_t sum = 0;
  const std::size_t words = size / 4;
  for (std::size_t i = 0; i < words; ++i) sum += LoadWord(data + 4 * i);
  sum_ += sum;
  data += 4 * words;
  size -= 4 * words;
  for (; size != 0; --size) pending_[pendingCount_++] = *data++;
}

void PeChecksum::AddOverwritten(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  // A word's value is the sum of its bytes in their places, and the zeros
  // they replace counted nothing.
  for (std::size_t i = 0; i < size; ++i) sum_ += std::uint64_t{data[i]} << (8 * ((offset + i) % 4));
}

std::uint32_t PeChecksum::Value() const {
  std::uint64_t sum = sum_;
  if (pendingCount_ != 0) {
    std::uint8_t last[4] = {};
    std::memcpy(last, pending_, pendingCount_);
    sum += LoadWord(last);
  }
  // One's complement folding: 64 to 32 to 16 bits with end-around carries.
  while (sum >> 32) sum = (sum & 0xFFFFFFFFu) + (sum >> 32);
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint32_t>((sum & 0xFFFF) + length_);
}
