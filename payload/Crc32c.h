#pragma once
// CRC32C (Castagnoli, reflected polynomial 0x82F63B78, as iSCSI and ext4 use
// it): the checksum quenta-pack stores for every payload entry and the
// Updater checks before it writes. One implementation for both.
#include <cstddef>
#include <cstdint>

// The CRC32C of `size` bytes at `data`, continuing `crc`, the CRC32C of the
// bytes before them (0 at the start): Crc32c(b, nb, Crc32c(a, na)) is the
// CRC32C of a followed by b. "123456789" gives 0xE3069283. Uses the
// processor's crc32 instruction (SSE4.2) when cpuid reports it, else tables;
// both give the same value.
std::uint32_t Crc32c(const void* data, std::size_t size, std::uint32_t crc = 0);

// The two ways on their own, so tests can hold them against each other.
std::uint32_t Crc32cByTable(const void* data, std::size_t size, std::uint32_t crc = 0);
// True when cpuid reports SSE4.2. Always false on processors other than x86.
bool HasCrc32cInstruction();
// Only where HasCrc32cInstruction() is true; elsewhere it is the table.
std::uint32_t Crc32cByInstruction(const void* data, std::size_t size, std::uint32_t crc = 0);

// The CRC32C of `first` followed by `secondSize` bytes whose CRC32C (taken
// from 0) is `second`: Crc32c(b, n, Crc32c(a, m)) from the two alone.
std::uint32_t JoinCrc32c(std::uint32_t first, std::uint32_t second, std::size_t secondSize);

// JoinCrc32c for many pieces of one length: a table per register byte moves
// a checksum past that many bytes at once.
class Crc32cShift {
 public:
  explicit Crc32cShift(std::size_t bytes);
  // JoinCrc32c(first, second, bytes).
  std::uint32_t Join(std::uint32_t first, std::uint32_t second) const {
    return tables_[0][first & 0xFF] ^ tables_[1][(first >> 8) & 0xFF] ^ tables_[2][(first >> 16) & 0xFF] ^
           tables_[3][first >> 24] ^ second;
  }

 private:
  std::uint32_t tables_[4][256];
};
