#pragma once
// The PE image checksum (the one Windows checks for drivers and tools such as
// pefile recompute), fed piece by piece while the file is written.
#include <cstddef>
#include <cstdint>

class PeChecksum {
 public:
  // Adds the next `size` bytes of the file. The caller feeds the checksum
  // field itself as zero bytes.
  void Add(const std::uint8_t* data, std::size_t size);
  // Counts `size` bytes that replace zero bytes added earlier at file offset
  // `offset`; the length stays.
  void AddOverwritten(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
  // The checksum of everything added so far, file length included.
  std::uint32_t Value() const;

 private:
  std::uint64_t sum_ = 0;  // 32-bit words, carries folded in at the end
  std::uint64_t length_ = 0;
  std::uint8_t pending_[4] = {};
  std::size_t pendingCount_ = 0;
};
