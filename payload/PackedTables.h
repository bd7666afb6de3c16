#pragma once
// The container's tables in few bytes, as a delta image carries them: the
// fixed layout holds 300 slots, a delta fills a handful. The stream holds
// only the slots in use; expanding it gives back the fixed layout byte for
// byte, so every check of the tables runs on it as on a full image's.
//
// The stream, numbers as LEB128 varints of at most 5 bytes, CRC32C values as
// 4 bytes little-endian:
//   count, count sizes, the capacity beyond their sum
//   count names, each ended by a NUL (at most 99 bytes)
//   checksum format (0: no record), the header's CRC32C, count CRC32C values
//   delta format (0: no delta record; the stream ends here), base version
//   high and low halves, the record's CRC32C, then a slot per entry: kind,
//   and unless the kind is 0 the base size, base CRC32C, the result size's
//   difference from the base size (zigzag: 0, -1, 1, -2 ... as 0, 1, 2,
//   3 ...) and the result's CRC32C; last the length of the base names area up
//   to its last byte that is not zero, and those bytes
// Every number but that difference fits 32 bits; so do the capacity and the
// result size they give.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The stream for the tables `tables` (the first kDataOffset bytes of a
// container). None when the tables hold bytes the stream has no place for,
// such as a name without its NUL or a checksum in an unused slot.
std::optional<std::vector<std::uint8_t>> CompactTables(const std::uint8_t* tables);

// The longest stream CompactTables makes (300 slots, every name and the base
// names area full): a reader need not take more.
constexpr std::size_t kMaxCompactTablesSize = 64 << 10;

// Writes the fixed layout of the stream's tables into `tables` (resized to
// kDataOffset bytes). False, for a stream that is cut short, runs on past its
// tables, counts more than 300 entries, holds a name or base names area
// longer than its place, or a capacity or result size beyond 32 bits:
// nothing is written outside `tables`.
bool ExpandTables(const std::uint8_t* stream, std::size_t size, std::vector<std::uint8_t>& tables);
