/*
 * Opens a payload block and answers questions about it by reading little-endian fields out of its
 * tables. A block either starts with the fixed tables or with a tag, a size and a CRC32C followed
 * by raw-deflated compact tables, which are inflated and expanded to the fixed layout. Open checks
 * the count, sizes, capacity, data length and entry names; the accessors rely on those checks,
 * such as a NUL in every name slot and a total that fits 32 bits. Entry data lies back to back
 * from data_ in index order. CheckChecksums runs CheckRecord (checksum format, header CRC, delta
 * record) and then each entry's CRC over its data.
 */
#include "payload/PayloadContainer.h"

#include <cstring>

#include <zlib.h>

#include "payload/Crc32c.h"
#include "payload/NameTests.h"
#include "payload/PackedTables.h"

namespace {

std::uint32_t ReadLittleEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The index is widened to size_t before multiplying, so the offset cannot wrap in 32 bits.
const std::uint8_t* NameSlot(const std::uint8_t* block, std::uint32_t index) {
  return block + PayloadContainer::kNameTableOffset + std::size_t{index} * PayloadContainer::kNameSlotSize;
}

// Always false, so a check can end with return Refuse(...) and leave the German message in reason.
bool Refuse(std::string& reason, const std::string& detail) {
  reason = "Das Update-Paket ist beschädigt: " + detail + "!";
  return false;
}

// The tables of a packed block: its stream, exactly `size` compressed bytes,
// inflated and expanded into the fixed layout; nothing when either fails.
std::shared_ptr<const std::vector<std::uint8_t>> UnpackTables(const std::uint8_t* packed, std::size_t size) {
  // The buffer holds the longest stream CompactTables makes; a stream that inflates to more never
  // reaches Z_STREAM_END and is refused.
  std::vector<std::uint8_t> stream(kMaxCompactTablesSize);
  z_stream z{};
  // A negative window size means raw deflate, with no zlib header or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return nullptr;
  z.next_in = const_cast<Bytef*>(packed);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = stream.data();
  z.avail_out = static_cast<uInt>(stream.size());
  // A single call with Z_FINISH is enough because the whole output fits the buffer.
  const int result = inflate(&z, Z_FINISH);
  // Both conditions are needed: the stream must end, and no compressed bytes may follow it.
  const bool whole = result == Z_STREAM_END && z.avail_in == 0;
  // total_out is read before inflateEnd releases the stream.
  stream.resize(z.total_out);
  inflateEnd(&z);
  auto tables = std::make_shared<std::vector<std::uint8_t>>();
  if (!whole || !ExpandTables(stream.data(), stream.size(), *tables)) return nullptr;
  return tables;
}

}  // namespace

bool PayloadContainer::Open(const std::uint8_t* block, std::size_t blockSize, PayloadContainer& out,
                            std::string& reason) {
  // Resetting first leaves out empty whenever Open refuses.
  out = PayloadContainer();
  const std::uint8_t* tables = block;
  std::size_t dataOffset = kDataOffset;
  std::shared_ptr<const std::vector<std::uint8_t>> packed;
  if (block != nullptr && blockSize >= kPackedTablesOffset &&
      std::memcmp(block, kPackedTablesTag, sizeof kPackedTablesTag) == 0) {
    // blockSize was checked against kPackedTablesOffset, so this size and the CRC at +12 are read
    // inside the block.
    const std::uint32_t packedSize = ReadLittleEndian32(block + 8);
    // Compared against the space left rather than adding to an offset, so a huge packedSize cannot
    // overflow the test.
    if (packedSize > blockSize - kPackedTablesOffset) return Refuse(reason, "der Kopf ist unvollständig");
    packed = UnpackTables(block + kPackedTablesOffset, packedSize);
    if (!packed) return Refuse(reason, "der Kopf ist nicht zu entpacken");
    // Covers what the records' own checksums leave out, such as the base version.
    if (Crc32c(packed->data(), packed->size()) != ReadLittleEndian32(block + 12))
      return Refuse(reason, "der Kopf stimmt nicht mit seiner Prüfsumme überein");
    tables = packed->data();
    // Entry data begins right after the compressed tables.
    dataOffset = kPackedTablesOffset + packedSize;
  } else if (block == nullptr || blockSize < kDataOffset) {
    // Fixed layout: the whole table area must be in the block.
    return Refuse(reason, "der Kopf ist unvollständig");
  }
  const std::uint32_t capacity = ReadLittleEndian32(tables + kCapacityOffset);
  const std::uint32_t count = ReadLittleEndian32(tables + kCountOffset);
  if (count > kMaxEntries) {
    return Refuse(reason, "mehr als 300 Einträge (" + std::to_string(count) + ")");
  }

  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // A 64-bit sum of at most 300 values of 32 bits cannot overflow.
    total += ReadLittleEndian32(tables + kSizeTableOffset + 4 * std::size_t{i});
  }
  if (total > 0xFFFFFFFFu) {
    return Refuse(reason, "die Summe der Dateigrößen passt nicht in 32 Bit");
  }
  if (total > capacity) {
    return Refuse(reason, "die Dateien sind größer als die Kapazität (" + std::to_string(total) + " > " +
                              std::to_string(capacity) + " Bytes)");
  }
  // blockSize - dataOffset does not underflow: the packed branch checked packedSize against the
  // space left, the fixed branch checked blockSize >= kDataOffset.
  if (total > blockSize - dataOffset) {
    return Refuse(reason, "die Daten sind unvollständig (" + std::to_string(total) + " Bytes erwartet, " +
                              std::to_string(blockSize - dataOffset) + " vorhanden)");
  }

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* slot = NameSlot(tables, i);
    // The NUL must lie inside the slot, which lets EntryName later read the name as a C string.
    const void* nul = std::memchr(slot, 0, kNameSlotSize);
    if (nul == nullptr) {
      return Refuse(reason, "der Name von Eintrag " + std::to_string(i) + " ist nicht abgeschlossen");
    }
    const std::string_view name(reinterpret_cast<const char*>(slot),
                                static_cast<const std::uint8_t*>(nul) - slot);
    std::string why;
    // A name that is too long is refused before the name rules are applied.
    if (name.size() > kMaxNameLength) why = "der Name ist länger als " + std::to_string(kMaxNameLength) + " Zeichen";
    if (!why.empty() || !IsSafeEntryName(name, why)) {
      return Refuse(reason, "Eintrag " + std::to_string(i) + " \"" + std::string(name) + "\": " + why);
    }
  }

  // Fields are set only after every check passes. data_ points into block, which Open does not
  // copy: the caller's buffer must outlive the container.
  out.block_ = block;
  out.tables_ = tables;
  out.data_ = block + dataOffset;
  // For a packed block this keeps the expanded tables, and so tables_, alive as long as the
  // container.
  out.packed_ = std::move(packed);
  out.count_ = count;
  out.capacity_ = capacity;
  out.total_ = static_cast<std::uint32_t>(total);
  return true;
}

bool PayloadContainer::OpenExpanded(std::shared_ptr<const std::vector<std::uint8_t>> container,
                                    PayloadContainer& out, std::string& reason) {
  if (!container || !Open(container->data(), container->size(), out, reason)) return false;
  // For a fixed-layout block the container buffer itself is kept, so block_, tables_ and data_
  // stay valid; codedWhole_ is set only on this path.
  if (!out.packed_) out.packed_ = std::move(container);
  out.codedWhole_ = true;
  return true;
}

std::uint32_t PayloadContainer::ReadSize(std::uint32_t index) const {
  // No bounds check; the callers below compare index with count_ first.
  return ReadLittleEndian32(tables_ + kSizeTableOffset + 4 * std::size_t{index});
}

std::string_view PayloadContainer::EntryName(std::uint32_t index) const {
  // Out of range gives an empty name instead of reading an unused slot.
  if (index >= count_) return {};
  // Open made sure the slot holds a NUL.
  return std::string_view(reinterpret_cast<const char*>(NameSlot(tables_, index)));
}

std::uint32_t PayloadContainer::EntrySize(std::uint32_t index) const {
  return index < count_ ? ReadSize(index) : 0;
}

PayloadEntry PayloadContainer::Entry(std::uint32_t index) const {
  if (index >= count_) return {};
  std::uint32_t offset = 0;
  // The offset is the sum of the sizes before it: sizes 10, 20 and 5 give entry 2 an offset of 30.
  // Open bounded the total to 32 bits, so this sum cannot wrap.
  for (std::uint32_t i = 0; i < index; ++i) offset += ReadSize(i);
  return *Iterator(this, index, offset);
}

PayloadEntry PayloadContainer::Iterator::operator*() const {
  PayloadEntry entry;
  entry.index = index_;
  entry.name = container_->EntryName(index_);
  entry.size = container_->EntrySize(index_);
  entry.data = container_->data_ + offset_;
  return entry;
}

PayloadContainer::Iterator& PayloadContainer::Iterator::operator++() {
  // The offset moves by the current entry's size before the index advances; the other order would
  // add the next entry's size.
  offset_ += container_->EntrySize(index_);
  ++index_;
  return *this;
}

std::uint32_t PayloadContainer::ChecksumFormat() const {
  // Without the tag there is no checksum record and the format reads as 0.
  if (tables_ == nullptr || std::memcmp(tables_ + kReservedOffset, kChecksumTag, sizeof kChecksumTag) != 0) return 0;
  return ReadLittleEndian32(tables_ + kChecksumFormatOffset);
}

std::uint32_t PayloadContainer::StoredChecksum(std::uint32_t index) const {
  return index < count_ ? ReadLittleEndian32(tables_ + kEntryChecksumOffset + 4 * std::size_t{index}) : 0;
}

bool PayloadContainer::HeaderMatchesChecksum() const {
  // The header CRC covers every byte before kReservedOffset.
  return tables_ != nullptr && Crc32c(tables_, kReservedOffset) == ReadLittleEndian32(tables_ + kHeaderChecksumOffset);
}

std::uint32_t PayloadContainer::DeltaFormat() const {
  if (tables_ == nullptr || std::memcmp(tables_ + kDeltaOffset, kDeltaTag, sizeof kDeltaTag) != 0) return 0;
  return ReadLittleEndian32(tables_ + kDeltaOffset + 4);
}

std::uint64_t PayloadContainer::BaseVersion() const {
  if (!IsDelta()) return 0;
  // High half in the upper 32 bits: high 1 and low 2 give 0x100000002.
  return (std::uint64_t{ReadLittleEndian32(tables_ + kDeltaOffset + 8)} << 32) |
         ReadLittleEndian32(tables_ + kDeltaOffset + 12);
}

// The names are packed back to back, each ended by a NUL, one per other-base slot in slot order.
// Example: slots 0 and 2 other-base with names "a\0b\0": index 2 skips "a" and returns "b".
std::string_view PayloadContainer::BaseNameOf(std::uint32_t index) const {
  const char* names = reinterpret_cast<const char*>(tables_ + kDeltaNamesOffset);
  std::size_t at = 0;
  for (std::uint32_t i = 0; i <= index; ++i) {
    if (ReadLittleEndian32(tables_ + kDeltaSlotsOffset + kDeltaSlotSize * std::size_t{i}) != kDeltaKindOtherBase)
      continue;
    // The search is limited to what is left of the area; with no NUL found, the result is empty.
    const void* nul = std::memchr(names + at, 0, kDeltaNamesSize - at);
    if (nul == nullptr) return {};
    const std::size_t length = static_cast<const char*>(nul) - (names + at);
    if (i == index) return {names + at, length};
    at += length + 1;
  }
  return {};
}

EntryDelta PayloadContainer::Delta(std::uint32_t index) const {
  EntryDelta delta;
  if (index >= count_ || !IsDelta()) return delta;
  const std::uint8_t* slot = tables_ + kDeltaSlotsOffset + kDeltaSlotSize * std::size_t{index};
  const std::uint32_t kind = ReadLittleEndian32(slot);
  // The other-base kind counts as a patch only in the base-names format.
  delta.patch = kind == kDeltaKindPatch || (kind == kDeltaKindOtherBase && DeltaFormat() == kDeltaFormatBaseNames);
  if (!delta.patch) return delta;
  if (kind == kDeltaKindOtherBase) delta.baseName = BaseNameOf(index);
  delta.baseSize = ReadLittleEndian32(slot + 4);
  delta.baseCrc = ReadLittleEndian32(slot + 8);
  delta.resultSize = ReadLittleEndian32(slot + 12);
  delta.resultCrc = ReadLittleEndian32(slot + 16);
  return delta;
}

std::uint64_t PayloadContainer::ResultTotal() const {
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count_; ++i) {
    const EntryDelta delta = Delta(i);
    // A patched entry contributes the size it will have after patching, any other its stored size.
    total += delta.patch ? delta.resultSize : EntrySize(i);
  }
  return total;
}

bool PayloadContainer::CheckDeltaRecord(std::string& reason) const {
  const std::uint32_t format = DeltaFormat();
  if (format == 0) return true;
  if (format != kDeltaFormat && format != kDeltaFormatBaseNames)
    return Refuse(reason, "die Delta-Angaben haben das unbekannte Format " + std::to_string(format));
  const bool baseNames = format == kDeltaFormatBaseNames;
  const std::uint8_t* slots = tables_ + kDeltaSlotsOffset;
  // In the base-names format the CRC runs from the slots to the end of the tables, names area
  // included; otherwise it covers kDeltaRecordSize less 20 bytes.
  const std::size_t checked = baseNames ? kDataOffset - kDeltaSlotsOffset : kDeltaRecordSize - 20;
  if (Crc32c(slots, checked) != ReadLittleEndian32(tables_ + kDeltaOffset + 16))
    return Refuse(reason, "die Delta-Angaben stimmen nicht mit ihrer Prüfsumme überein");
  std::size_t namesUsed = 0;
  // All kMaxEntries slots are checked, not only count_: an unused slot must be whole.
  for (std::uint32_t i = 0; i < kMaxEntries; ++i) {
    const std::uint32_t kind = ReadLittleEndian32(slots + kDeltaSlotSize * i);
    const std::uint32_t highestKind = baseNames ? kDeltaKindOtherBase : kDeltaKindPatch;
    // Kinds are numbered in order, so one comparison refuses every kind the format does not know.
    if (kind > highestKind || (kind != kDeltaKindWhole && i >= count_))
      return Refuse(reason, "die Delta-Angabe von Eintrag " + std::to_string(i) + " ist ungültig");
    if (kind != kDeltaKindOtherBase) continue;
    // The base is read with the Updater's rights: a name that could leave
    // the installation folder is refused like a bad entry name.
    const std::string_view name = BaseNameOf(i);
    std::string why;
    if (name.size() > kMaxNameLength) why = "der Name ist länger als " + std::to_string(kMaxNameLength) + " Zeichen";
    if (!why.empty() || !IsSafeEntryName(name, why))
      return Refuse(reason, "die Basisdatei von Eintrag " + std::to_string(i) + " \"" + std::string(name) +
                                "\": " + why);
    // An other-base slot with a base size of 0 is refused.
    if (ReadLittleEndian32(slots + kDeltaSlotSize * i + 4) == 0)
      return Refuse(reason, "die Delta-Angabe von Eintrag " + std::to_string(i) + " ist ungültig");
    // Counts each name with its NUL, in the same packing BaseNameOf walks, so the loop below
    // starts exactly past the last name.
    namesUsed += name.size() + 1;
  }
  // Beyond the names (all of it in format 1) the block stays zero.
  for (std::size_t at = namesUsed; at < kDeltaNamesSize; ++at)
    if (tables_[kDeltaNamesOffset + at] != 0)
      return Refuse(reason, "die Delta-Angaben enthalten überzählige Basisnamen");
  // The progress range is a signed 32-bit value.
  if (ResultTotal() > 0x7FFFFFFF) return Refuse(reason, "die Dateien sind zusammen größer als 2 GiB");
  return true;
}

bool PayloadContainer::CheckChecksums(std::string& reason) const {
  if (!CheckRecord(reason)) return false;
  // Walks the entries through Iterator and stops at the first mismatch, leaving its reason.
  for (const PayloadEntry entry : *this) {
    if (!CheckEntry(entry, reason)) return false;
  }
  return true;
}

bool PayloadContainer::CheckRecord(std::string& reason) const {
  const std::uint32_t format = ChecksumFormat();
  // A container with no checksum record is refused rather than taken as unchecked.
  if (format == 0) return Refuse(reason, "es enthält keine Prüfsummen");
  if (format != kChecksumFormat)
    return Refuse(reason, "die Prüfsummen haben das unbekannte Format " + std::to_string(format));
  if (!HeaderMatchesChecksum()) return Refuse(reason, "der Kopf stimmt nicht mit seiner Prüfsumme überein");
  return CheckDeltaRecord(reason);
}

bool PayloadContainer::CheckEntry(const PayloadEntry& entry, std::string& reason) const {
  // The CRC32C of the entry's data is compared with the value stored for its index.
  if (Crc32c(entry.data, entry.size) == StoredChecksum(entry.index)) return true;
  return Refuse(reason, "Eintrag " + std::to_string(entry.index) + " \"" + std::string(entry.name) +
                            "\": die Daten stimmen nicht mit ihrer Prüfsumme überein");
}
