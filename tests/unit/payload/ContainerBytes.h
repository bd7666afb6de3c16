#pragma once
// Builds container blocks byte by byte for reader tests, independent of the
// packaging tool's writer.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "payload/Crc32c.h"
#include "payload/PackedTables.h"
#include "payload/PayloadContainer.h"

struct TestEntry {
  std::string name;
  std::vector<std::uint8_t> data;
};

inline void PutLittleEndian32(std::vector<std::uint8_t>& block, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The checksum record as quenta-pack writes it: tag, format 1, the header's
// CRC32C and one CRC32C an entry.
inline void PutChecksumRecord(std::vector<std::uint8_t>& block, const std::vector<TestEntry>& entries) {
  std::memcpy(&block[PayloadContainer::kReservedOffset], PayloadContainer::kChecksumTag, 4);
  PutLittleEndian32(block, PayloadContainer::kChecksumFormatOffset, 1);
  for (std::size_t i = 0; i < entries.size(); ++i)
    PutLittleEndian32(block, PayloadContainer::kEntryChecksumOffset + 4 * i,
                      Crc32c(entries[i].data.data(), entries[i].data.size()));
  PutLittleEndian32(block, PayloadContainer::kHeaderChecksumOffset,
                    Crc32c(block.data(), PayloadContainer::kReservedOffset));
}

// Header, tables, checksum record and data back to back; capacity defaults
// to the data size.
inline std::vector<std::uint8_t> MakeContainer(const std::vector<TestEntry>& entries, std::int64_t capacity = -1) {
  std::size_t dataSize = 0;
  for (const auto& e : entries) dataSize += e.data.size();
  std::vector<std::uint8_t> block(PayloadContainer::kDataOffset + dataSize, 0);
  std::memcpy(block.data(), PayloadContainer::kMagic, sizeof PayloadContainer::kMagic);
  PutLittleEndian32(block, PayloadContainer::kCapacityOffset,
                    static_cast<std::uint32_t>(capacity < 0 ? dataSize : capacity));
  PutLittleEndian32(block, PayloadContainer::kCountOffset, static_cast<std::uint32_t>(entries.size()));
  std::size_t offset = PayloadContainer::kDataOffset;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    PutLittleEndian32(block, PayloadContainer::kSizeTableOffset + 4 * i,
                      static_cast<std::uint32_t>(entries[i].data.size()));
    std::memcpy(&block[PayloadContainer::kNameTableOffset + i * PayloadContainer::kNameSlotSize],
                entries[i].name.data(), entries[i].name.size());
    if (!entries[i].data.empty()) std::memcpy(&block[offset], entries[i].data.data(), entries[i].data.size());
    offset += entries[i].data.size();
  }
  PutChecksumRecord(block, entries);
  return block;
}

// A slot of the delta record: whole, or a patch with its base and result.
struct TestDelta {
  std::uint32_t kind = 0;
  std::uint32_t baseSize = 0, baseCrc = 0, resultSize = 0, resultCrc = 0;
};

// The delta record as quenta-pack writes it after the checksum record: tag,
// format (0: 2 when a slot has kind 2, else 1), the base version's halves,
// the record's CRC32C, the slots and in format 2 `baseNames`, one for each
// kind 2 slot in turn.
inline void PutDeltaRecord(std::vector<std::uint8_t>& block, std::uint64_t baseVersion,
                           const std::vector<TestDelta>& slots, const std::vector<std::string>& baseNames = {},
                           std::uint32_t format = 0) {
  bool otherBase = false;
  for (const TestDelta& slot : slots) otherBase = otherBase || slot.kind == 2;
  if (format == 0) format = otherBase ? 2 : 1;
  const std::size_t at = PayloadContainer::kDeltaOffset;
  std::memcpy(&block[at], PayloadContainer::kDeltaTag, 4);
  PutLittleEndian32(block, at + 4, format);
  PutLittleEndian32(block, at + 8, static_cast<std::uint32_t>(baseVersion >> 32));
  PutLittleEndian32(block, at + 12, static_cast<std::uint32_t>(baseVersion));
  std::size_t name = PayloadContainer::kDeltaNamesOffset;
  std::size_t named = 0;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    const std::size_t slot = PayloadContainer::kDeltaSlotsOffset + PayloadContainer::kDeltaSlotSize * i;
    PutLittleEndian32(block, slot, slots[i].kind);
    PutLittleEndian32(block, slot + 4, slots[i].baseSize);
    PutLittleEndian32(block, slot + 8, slots[i].baseCrc);
    PutLittleEndian32(block, slot + 12, slots[i].resultSize);
    PutLittleEndian32(block, slot + 16, slots[i].resultCrc);
    if (slots[i].kind != 2 || named == baseNames.size()) continue;
    const std::string& baseName = baseNames[named++];
    std::memcpy(&block[name], baseName.data(), baseName.size());
    name += baseName.size() + 1;
  }
  const std::size_t checked = format == 2 ? PayloadContainer::kDataOffset - PayloadContainer::kDeltaSlotsOffset
                                          : PayloadContainer::kDeltaRecordSize - 20;
  PutLittleEndian32(block, at + 16, Crc32c(&block[PayloadContainer::kDeltaSlotsOffset], checked));
}

// `bytes` as raw deflate.
inline std::vector<std::uint8_t> DeflateForTest(const std::uint8_t* bytes, std::size_t size) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(size)));
  stream.next_in = const_cast<Bytef*>(bytes);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A packed block: the tag, the compressed length, `tablesCrc`, `stream`
// deflated, then `data`.
inline std::vector<std::uint8_t> PackedBlock(const std::vector<std::uint8_t>& stream, std::uint32_t tablesCrc,
                                             const std::uint8_t* data, std::size_t dataSize) {
  const std::vector<std::uint8_t> deflated = DeflateForTest(stream.data(), stream.size());
  std::vector<std::uint8_t> block(PayloadContainer::kPackedTablesTag, PayloadContainer::kPackedTablesTag + 8);
  block.resize(PayloadContainer::kPackedTablesOffset);
  PutLittleEndian32(block, 8, static_cast<std::uint32_t>(deflated.size()));
  PutLittleEndian32(block, 12, tablesCrc);
  block.insert(block.end(), deflated.begin(), deflated.end());
  block.insert(block.end(), data, data + dataSize);
  return block;
}

// The plain block `plain` with its tables packed as a delta image carries
// them: their stream (without its last `cut` bytes) behind the tables' CRC32C.
inline std::vector<std::uint8_t> PackTables(const std::vector<std::uint8_t>& plain, std::size_t cut = 0) {
  std::vector<std::uint8_t> stream = CompactTables(plain.data()).value();
  stream.resize(stream.size() - cut);
  return PackedBlock(stream, Crc32c(plain.data(), PayloadContainer::kDataOffset),
                     plain.data() + PayloadContainer::kDataOffset, plain.size() - PayloadContainer::kDataOffset);
}
