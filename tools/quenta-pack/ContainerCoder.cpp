/*
 * Codes a plain delta container as a single block and proves that the block expands back to it.
 * ReadFields parses the header, tables and each entry's stored patch into CodedFields. The fields
 * must rewrite to identical bytes, so anything they miss yields no block rather than a wrong one.
 * The Walk encodes the fields, using as history the insert bytes of patches whose inserts are
 * stored. The head then gets its length and checksum, and a full expansion must match the
 * container.
 */
#include "ContainerCoder.h"

#include <cstring>
#include <memory>
#include <string>

#include "RecentMatches.h"
#include "patch/ContainerCoding.h"
#include "payload/Crc32c.h"

namespace {

using container_coding::CodedEntry;
using container_coding::CodedFields;
using container_coding::StoredPatch;
using C = PayloadContainer;

// The varints of a stored stream, every byte used.
bool ReadVarints(const std::uint8_t* at, const std::uint8_t* end, std::vector<std::uint32_t>& values) {
  // A final varint that is cut short makes the whole stream refused.
  while (at != end) {
    std::uint32_t v = 0;
    if (!patch_format::ReadVarint(at, end, v)) return false;
    values.push_back(v);
  }
  return true;
}

// The header must be sound, every stream before the insert bytes must be stored, and the insert
// bytes must be stored or range-coded repeats. Streams 0 to 4 fill the count columns in the order
// listed.
bool ReadStoredPatch(std::span<const std::uint8_t> bytes, CodedEntry& entry) {
  patch_format::Header header;
  if (patch_format::ReadHeader(bytes.data(), bytes.size(), header) != patch_format::HeaderCheck::Sound) return false;
  for (int i = 0; i < patch_format::kInsertBytes; ++i)
    if (header.streams[i].coding != patch_format::kStored) return false;
  const patch_format::Coding inserted = header.streams[patch_format::kInsertBytes].coding;
  if (inserted != patch_format::kStored && inserted != patch_format::kRangeCodedRepeats) return false;
  const auto stream = [&](int i) {
    const patch_format::StreamRange& s = header.streams[i];
    return std::span<const std::uint8_t>(bytes.data() + s.offset, static_cast<std::size_t>(s.length));
  };
  StoredPatch& p = entry.patch;
  std::vector<std::uint32_t>* const columns[] = {&p.addCounts, &p.insertCounts, &p.moves, &p.zeroRuns, &p.literalRuns};
  for (int i = 0; i < 5; ++i) {
    const std::span<const std::uint8_t> s = stream(i);
    if (!ReadVarints(s.data(), s.data() + s.size(), *columns[i])) return false;
  }
  const std::span<const std::uint8_t> literals = stream(patch_format::kAddLiterals);
  const std::span<const std::uint8_t> inserts = stream(patch_format::kInsertBytes);
  p.literals.assign(literals.begin(), literals.end());
  p.inserts.assign(inserts.begin(), inserts.end());
  p.insertsCoded = inserted == patch_format::kRangeCodedRepeats;
  return true;
}

std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) { return patch_format::Read32(&bytes[at]); }

// The fields of a plain delta container; what WriteContainer does not
// give back the same is caught by the caller's comparison.
std::optional<CodedFields> ReadFields(std::span<const std::uint8_t> container) {
  // A container shorter than the fixed area, or lacking the magic or the delta tag, is refused.
  // count is bounded before any table is read with it.
  if (container.size() < C::kDataOffset || std::memcmp(container.data(), C::kMagic, sizeof C::kMagic) != 0 ||
      std::memcmp(&container[C::kDeltaOffset], C::kDeltaTag, sizeof C::kDeltaTag) != 0)
    return std::nullopt;
  const std::uint32_t count = Read32(container, C::kCountOffset);
  if (count > C::kMaxEntries) return std::nullopt;
  CodedFields f;
  f.deltaFormat = Read32(container, C::kDeltaOffset + 4);
  f.versionHigh = Read32(container, C::kDeltaOffset + 8);
  f.versionLow = Read32(container, C::kDeltaOffset + 12);
  std::size_t at = C::kDataOffset;
  for (std::uint32_t i = 0; i < count; ++i) {
    CodedEntry e;
    const char* name = reinterpret_cast<const char*>(&container[C::kNameTableOffset + i * C::kNameSlotSize]);
    e.name.assign(name, strnlen(name, C::kNameSlotSize));
    const std::size_t slot = C::kDeltaSlotsOffset + C::kDeltaSlotSize * i;
    e.kind = Read32(container, slot);
    e.baseSize = Read32(container, slot + 4);
    e.baseCrc = Read32(container, slot + 8);
    e.resultSize = Read32(container, slot + 12);
    e.resultCrc = Read32(container, slot + 16);
    const std::uint32_t size = Read32(container, C::kSizeTableOffset + 4 * i);
    // `at` never passes the container's size, so comparing size with the bytes left cannot
    // overflow the way at + size could.
    if (size > container.size() - at || !ReadStoredPatch(container.subspan(at, size), e)) return std::nullopt;
    at += size;
    f.entries.push_back(std::move(e));
  }
  const std::uint32_t capacity = Read32(container, C::kCapacityOffset);
  // The data must end exactly at the container's end and fit within capacity. For example, 1000
  // bytes of data under a capacity of 4096 give capacityBeyond 3096.
  if (at != container.size() || capacity < at - C::kDataOffset) return std::nullopt;
  f.capacityBeyond = static_cast<std::uint32_t>(capacity - (at - C::kDataOffset));
  if (f.deltaFormat == C::kDeltaFormatBaseNames) {
    // The names sit zero-separated in the zero-filled area that MakeDeltaRecord writes. The
    // trailing zeros are trimmed, including the one after the last name.
    std::size_t end = C::kDataOffset;
    while (end > C::kDeltaNamesOffset && container[end - 1] == 0) --end;
    f.baseNames.assign(container.begin() + C::kDeltaNamesOffset, container.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return f;
}

// The insert bytes' repeats, over the insert bytes of all patches in turn:
// the longest, or the last distance's if about as long, unless one a byte
// later is longer (as a patch's own insert bytes are coded).
class InsertRepeats {
 public:
  explicit InsertRepeats(std::span<const std::uint8_t> history)
      : recent_(history, static_cast<std::uint32_t>(container_coding::kMaxData), 64) {}

  // With 5 bytes found here and 7 at at+1, 7 > 5 + 1 gives false, leaving the longer repeat to be
  // found from at+1. Only an accepted repeat updates lastDistance_.
  bool Repeat(std::size_t at, std::size_t end, std::uint32_t& distance, std::uint32_t& length) {
    const std::size_t found = Longest(at, end - at, distance);
    std::uint32_t later = 0;
    if (found == 0 || (at + 1 < end && Longest(at + 1, end - at - 1, later) > found + 1)) return false;
    length = static_cast<std::uint32_t>(found);
    lastDistance_ = distance;
    return true;
  }

 private:
  std::size_t Longest(std::size_t at, std::size_t most, std::uint32_t& distance) {
    std::size_t length = recent_.Longest(at, most, distance);
    // The last distance is tried only if it reaches back no further than `at`. It wins when it is
    // at least kShortest long and at most one byte shorter, so 9 at the last distance beats 10
    // elsewhere.
    const std::size_t same = lastDistance_ != 0 && lastDistance_ <= at ? recent_.Length(at, lastDistance_, most) : 0;
    if (same >= RecentMatches::kShortest && same + 1 >= length) length = same, distance = lastDistance_;
    return length;
  }

  RecentMatches recent_;
  std::uint32_t lastDistance_ = 0;
};

}  // namespace

std::optional<std::vector<std::uint8_t>> CodeContainer(std::span<const std::uint8_t> container) {
  std::optional<CodedFields> fields = ReadFields(container);
  if (!fields) return std::nullopt;
  // Writing the parsed fields back must reproduce the container exactly, or the coded stream would
  // not stand for it.
  const std::vector<std::uint8_t> again = container_coding::WriteContainer(*fields);
  if (again.size() != container.size() || std::memcmp(again.data(), container.data(), again.size()) != 0)
    return std::nullopt;

  std::vector<std::uint8_t> history;
  // Range-coded insert bytes are not raw bytes, so only stored ones join the history.
  for (const CodedEntry& e : fields->entries)
    if (!e.patch.insertsCoded) history.insert(history.end(), e.patch.inserts.begin(), e.patch.inserts.end());
  InsertRepeats repeats(history);
  // The tag is padded with zeros to the head size, and the encoder appends the stream after it.
  // The length and checksum fields are filled in once the stream is finished.
  std::vector<std::uint8_t> block(container_coding::kCodedTag,
                                  container_coding::kCodedTag + sizeof container_coding::kCodedTag);
  block.resize(container_coding::kHeadSize);
  {
    range_coder::Encoder encoder(block);
    const auto walk =
        std::make_unique<container_coding::Walk<range_coder::Encoder, InsertRepeats>>(encoder, true, repeats);
    if (!walk->Run(*fields)) return std::nullopt;
    encoder.Finish();
  }
  const std::uint32_t length = static_cast<std::uint32_t>(block.size() - container_coding::kHeadSize);
  const std::uint32_t stream = Crc32c(block.data() + container_coding::kHeadSize, length);
  // The container's CRC32C starts from the stream's CRC32C, so one value covers both. Both values
  // go little-endian into head bytes 8 to 15.
  const std::uint32_t crc = Crc32c(container.data(), container.size(), stream);
  for (int i = 0; i < 4; ++i) {
    block[8 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    block[12 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  std::vector<std::uint8_t> back;
  bool checksumDiffers = false;
  if (!container_coding::ExpandContainer(block.data(), block.size(), back, checksumDiffers) ||
      back.size() != container.size() || std::memcmp(back.data(), container.data(), back.size()) != 0)
    return std::nullopt;
  return block;
}
