/*
 * Converts a container's fixed tables (the first kDataOffset bytes) to the compact stream and
 * back. CompactTables reads the layout with Get32 and writes fields through StreamWriter;
 * ExpandTables zero-fills a layout and refills it from StreamReader. Both sides, and the two
 * delta-record helpers they call, must visit the fields in the same order, since the stream
 * carries no tags. CompactTables expands its own output and compares it with the input, so it only
 * returns a stream that gives the input back exactly.
 */
#include "payload/PackedTables.h"

#include <cstring>

#include "payload/PayloadContainer.h"

namespace {

using Container = PayloadContainer;

// Little-endian on any host: bytes 01 02 03 04 give 0x04030201.
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Set32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A result's size as its difference from the base's: a patch mostly keeps
// a file's size, so the difference takes a byte or two where the size takes
// three or four. Zigzag: 0, -1, 1, -2 ... as 0, 1, 2, 3 ...
std::uint64_t Zigzag(std::int64_t difference) {
  // Negating difference + 1 rather than difference keeps the most negative int64 from overflowing.
  // Example: -3 gives (2 << 1) | 1 = 5, and 2 gives 4.
  return difference >= 0 ? std::uint64_t(difference) << 1 : (std::uint64_t(-(difference + 1)) << 1) | 1;
}
std::int64_t Unzigzag(std::uint64_t coded) {
  // Inverse of Zigzag: 5 is odd, so it gives -(5 >> 1) - 1 = -3.
  return (coded & 1) == 0 ? std::int64_t(coded >> 1) : -std::int64_t(coded >> 1) - 1;
}

class StreamWriter {
 public:
  void Number(std::uint64_t v) {
    // LEB128, low 7 bits first, high bit set on all but the last byte: 300 (0x12C) becomes 0xAC
    // 0x02.
    for (; v >= 0x80; v >>= 7) bytes_.push_back(static_cast<std::uint8_t>(v | 0x80));
    bytes_.push_back(static_cast<std::uint8_t>(v));
  }
  // Raw copy, so a CRC keeps the byte order it had in the tables.
  void Fixed(const std::uint8_t* at) { bytes_.insert(bytes_.end(), at, at + 4); }
  void Bytes(const std::uint8_t* at, std::size_t size) { bytes_.insert(bytes_.end(), at, at + size); }
  // Returned by reference so CompactTables can read it in place and then move it out.
  std::vector<std::uint8_t>& Result() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Every read is checked against the stream's end; after the first failed
// read the reader stays failed.
class StreamReader {
 public:
  StreamReader(const std::uint8_t* at, std::size_t size) : at_(at), end_(at + size) {}
  bool Number(std::uint32_t& v) {
    std::uint64_t value = 0;
    // Wide allows 35 bits, so a value such as 0x100000000 is read in full and then refused here
    // rather than cut.
    if (!Wide(value) || value > 0xFFFFFFFFu) return Fail();
    v = static_cast<std::uint32_t>(value);
    // Returns ok_ rather than true, so a read after an earlier failure still reports failure.
    return ok_;
  }
  // A number of up to 35 bits (5 bytes).
  bool Wide(std::uint64_t& v) {
    std::uint64_t value = 0;
    // Five bytes at most; a fifth byte that still has its high bit set fails.
    for (int shift = 0; shift < 35; shift += 7) {
      if (at_ == end_) return Fail();
      const std::uint8_t b = *at_++;
      value |= std::uint64_t{b & 0x7Fu} << shift;
      if ((b & 0x80) == 0) {
        v = value;
        return ok_;
      }
    }
    return Fail();
  }
  // Copies 4 bytes to `out`.
  bool Fixed(std::uint8_t* out) { return Bytes(out, 4); }
  bool Bytes(std::uint8_t* out, std::size_t size) {
    // Checked before copying, so a short stream never makes memcpy read past end_.
    if (static_cast<std::size_t>(end_ - at_) < size) return Fail();
    if (size != 0) std::memcpy(out, at_, size);
    at_ += size;
    return ok_;
  }
  // A NUL-ended name of at most `longest` bytes, copied with its NUL.
  bool Name(std::uint8_t* out, std::size_t longest) {
    const std::size_t left = static_cast<std::size_t>(end_ - at_);
    // Searches at most longest + 1 bytes, so the NUL must lie within that span; with longest 99
    // the copy, NUL included, is at most 100 bytes.
    const void* nul = std::memchr(at_, 0, left < longest + 1 ? left : longest + 1);
    if (nul == nullptr) return Fail();
    return Bytes(out, static_cast<const std::uint8_t*>(nul) - at_ + 1);
  }
  // Trailing bytes after the last field make the stream fail.
  bool AtEnd() const { return ok_ && at_ == end_; }

 private:
  bool Fail() {
    ok_ = false;
    // Moving at_ to end_ makes every later read find no bytes.
    at_ = end_;
    return false;
  }
  const std::uint8_t* at_;
  const std::uint8_t* end_;
  bool ok_ = true;
};

// Fills the delta area of t: tag, format, base version high at +8 and low at +12, the record CRC
// at +16, then per slot the kind at +0, base size +4, base CRC +8, result size +12 and result CRC
// +16.
bool ExpandDeltaRecord(StreamReader& in, std::uint32_t count, std::uint8_t* t) {
  std::uint32_t format = 0;
  if (!in.Number(format)) return false;
  // Format 0 leaves the whole delta area as the zeros ExpandTables put there.
  if (format == 0) return true;
  std::uint8_t* record = t + Container::kDeltaOffset;
  std::memcpy(record, Container::kDeltaTag, sizeof Container::kDeltaTag);
  Set32(record + 4, format);
  std::uint32_t high = 0, low = 0;
  if (!in.Number(high) || !in.Number(low) || !in.Fixed(record + 16)) return false;
  Set32(record + 8, high);
  Set32(record + 12, low);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint8_t* slot = t + Container::kDeltaSlotsOffset + Container::kDeltaSlotSize * i;
    std::uint32_t kind = 0, baseSize = 0;
    std::uint64_t difference = 0;
    if (!in.Number(kind)) return false;
    Set32(slot, kind);
    // A whole-file slot carries only its kind; its other fields stay zero.
    if (kind == Container::kDeltaKindWhole) continue;
    if (!in.Number(baseSize) || !in.Fixed(slot + 8) || !in.Wide(difference) || !in.Fixed(slot + 16)) return false;
    // Example: base size 1000 and coded difference 5 (that is -3) give a result size of 997; the
    // range check refuses anything below 0 or above 32 bits.
    const std::int64_t resultSize = std::int64_t{baseSize} + Unzigzag(difference);
    if (resultSize < 0 || resultSize > 0xFFFFFFFF) return false;
    Set32(slot + 4, baseSize);
    Set32(slot + 12, static_cast<std::uint32_t>(resultSize));
  }
  std::uint32_t namesUsed = 0;
  // namesUsed is limited to the names area, so Bytes cannot write past it.
  return in.Number(namesUsed) && namesUsed <= Container::kDeltaNamesSize &&
         in.Bytes(t + Container::kDeltaNamesOffset, namesUsed);
}

void CompactDeltaRecord(const std::uint8_t* t, std::uint32_t count, StreamWriter& out) {
  // Without the tag only 0 is written; any other nonzero byte in the delta area then fails the
  // round trip in CompactTables.
  if (std::memcmp(t + Container::kDeltaOffset, Container::kDeltaTag, sizeof Container::kDeltaTag) != 0) {
    out.Number(0);
    return;
  }
  const std::uint8_t* record = t + Container::kDeltaOffset;
  out.Number(Get32(record + 4));
  out.Number(Get32(record + 8));
  out.Number(Get32(record + 12));
  out.Fixed(record + 16);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* slot = t + Container::kDeltaSlotsOffset + Container::kDeltaSlotSize * i;
    out.Number(Get32(slot));
    if (Get32(slot) == Container::kDeltaKindWhole) continue;
    out.Number(Get32(slot + 4));
    out.Fixed(slot + 8);
    // Worked out in 64 bits, so a result smaller than its base gives a negative difference instead
    // of wrapping: result 997 from base 1000 is -3, written as 5.
    out.Number(Zigzag(std::int64_t{Get32(slot + 12)} - Get32(slot + 4)));
    out.Fixed(slot + 16);
  }
  // Trailing zero bytes are dropped; ExpandTables zero-fills, so they come back.
  std::size_t namesUsed = Container::kDeltaNamesSize;
  while (namesUsed != 0 && t[Container::kDeltaNamesOffset + namesUsed - 1] == 0) --namesUsed;
  out.Number(static_cast<std::uint32_t>(namesUsed));
  out.Bytes(t + Container::kDeltaNamesOffset, namesUsed);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> CompactTables(const std::uint8_t* t) {
  const std::uint32_t count = Get32(t + Container::kCountOffset);
  // Checked before count bounds any loop over the size, name and checksum tables.
  if (count > Container::kMaxEntries) return std::nullopt;
  StreamWriter out;
  out.Number(count);
  // Summed in 64 bits: 300 sizes of up to 0xFFFFFFFF each cannot overflow it.
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    out.Number(Get32(t + Container::kSizeTableOffset + 4 * i));
    total += Get32(t + Container::kSizeTableOffset + 4 * i);
  }
  const std::uint32_t capacity = Get32(t + Container::kCapacityOffset);
  if (capacity < total) return std::nullopt;
  // The capacity is stored as the spare beyond the sizes: sizes 100 and 50 with capacity 200 store
  // 50. A capacity below the total has no such form and was refused above.
  out.Number(capacity - total);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* slot = t + Container::kNameTableOffset + Container::kNameSlotSize * i;
    // The NUL must lie inside the slot; the name goes out with that NUL, which Name in the reader
    // looks for.
    const void* nul = std::memchr(slot, 0, Container::kNameSlotSize);
    if (nul == nullptr) return std::nullopt;
    out.Bytes(slot, static_cast<const std::uint8_t*>(nul) - slot + 1);
  }
  const bool checksums = std::memcmp(t + Container::kReservedOffset, Container::kChecksumTag,
                                     sizeof Container::kChecksumTag) == 0;
  // A present tag writes the stored format, and an absent one writes 0; a tag with format 0 would
  // expand without its tag and fail the comparison below.
  out.Number(checksums ? Get32(t + Container::kChecksumFormatOffset) : 0);
  out.Fixed(t + Container::kHeaderChecksumOffset);
  for (std::uint32_t i = 0; i < count; ++i) out.Fixed(t + Container::kEntryChecksumOffset + 4 * i);
  CompactDeltaRecord(t, count, out);
  // Whatever the stream leaves out must be zero: it has to give the same tables back.
  std::vector<std::uint8_t> back;
  // Expanding the stream and comparing all kDataOffset bytes catches every byte the stream left
  // out that was not zero.
  if (!ExpandTables(out.Result().data(), out.Result().size(), back) ||
      std::memcmp(back.data(), t, Container::kDataOffset) != 0)
    return std::nullopt;
  return std::move(out.Result());
}

bool ExpandTables(const std::uint8_t* stream, std::size_t size, std::vector<std::uint8_t>& tables) {
  // Zero-filling first drops whatever `tables` held, and every byte the stream does not set stays
  // zero.
  tables.assign(Container::kDataOffset, 0);
  std::uint8_t* t = tables.data();
  StreamReader in(stream, size);
  std::uint32_t count = 0, spare = 0;
  // count is checked before any slot is written, so every loop below stays inside its table.
  if (!in.Number(count) || count > Container::kMaxEntries) return false;
  // The stream carries no magic; it is restored here so the result matches a full image's tables.
  std::memcpy(t, Container::kMagic, sizeof Container::kMagic);
  Set32(t + Container::kCountOffset, count);
  std::uint64_t capacity = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t entrySize = 0;
    if (!in.Number(entrySize)) return false;
    Set32(t + Container::kSizeTableOffset + 4 * i, entrySize);
    capacity += entrySize;
  }
  if (!in.Number(spare)) return false;
  capacity += spare;
  // capacity is summed in 64 bits and then checked, so a spare pushing it past 32 bits is refused
  // rather than wrapped.
  if (capacity > 0xFFFFFFFFu) return false;
  Set32(t + Container::kCapacityOffset, static_cast<std::uint32_t>(capacity));
  for (std::uint32_t i = 0; i < count; ++i)
    if (!in.Name(t + Container::kNameTableOffset + Container::kNameSlotSize * i, Container::kMaxNameLength))
      return false;
  std::uint32_t checksumFormat = 0;
  if (!in.Number(checksumFormat)) return false;
  // Format 0 leaves the checksum tag and format as zeros, so ChecksumFormat reads them as absent.
  if (checksumFormat != 0) {
    std::memcpy(t + Container::kReservedOffset, Container::kChecksumTag, sizeof Container::kChecksumTag);
    Set32(t + Container::kChecksumFormatOffset, checksumFormat);
  }
  if (!in.Fixed(t + Container::kHeaderChecksumOffset)) return false;
  for (std::uint32_t i = 0; i < count; ++i)
    if (!in.Fixed(t + Container::kEntryChecksumOffset + 4 * i)) return false;
  // The delta record is the last field; AtEnd then refuses any bytes left over.
  return ExpandDeltaRecord(in, count, t) && in.AtEnd();
}
