#include "payload/PayloadContainer.h"

#include <cstring>

#include "payload/Crc32c.h"
#include "payload/NameTests.h"

namespace {

std::uint32_t ReadLittleEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

const std::uint8_t* NameSlot(const std::uint8_t* block, std::uint32_t index) {
  return block + PayloadContainer::kNameTableOffset + std::size_t{index} * PayloadContainer::kNameSlotSize;
}

bool Refuse(std::string& reason, const std::string& detail) {
  reason = "Das Update-Paket ist beschädigt: " + detail + "!";
  return false;
}

}  // namespace

bool PayloadContainer::Open(const std::uint8_t* block, std::size_t blockSize, PayloadContainer& out,
                            std::string& reason) {
  out = PayloadContainer();
  if (block == nullptr || blockSize < kDataOffset) {
    return Refuse(reason, "der Kopf ist unvollständig");
  }
  const std::uint32_t capacity = ReadLittleEndian32(block + kCapacityOffset);
  const std::uint32_t count = ReadLittleEndian32(block + kCountOffset);
  if (count > kMaxEntries) {
    return Refuse(reason, "mehr als 300 Einträge (" + std::to_string(count) + ")");
  }

  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    total += ReadLittleEndian32(block + kSizeTableOffset + 4 * std::size_t{i});
  }
  if (total > 0xFFFFFFFFu) {
    return Refuse(reason, "die Summe der Dateigrößen passt nicht in 32 Bit");
  }
  if (total > capacity) {
    return Refuse(reason, "die Dateien sind größer als die Kapazität (" + std::to_string(total) + " > " +
                              std::to_string(capacity) + " Bytes)");
  }
  if (total > blockSize - kDataOffset) {
    return Refuse(reason, "die Daten sind unvollständig (" + std::to_string(total) + " Bytes erwartet, " +
                              std::to_string(blockSize - kDataOffset) + " vorhanden)");
  }

  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* slot = NameSlot(block, i);
    const void* nul = std::memchr(slot, 0, kNameSlotSize);
    if (nul == nullptr) {
      return Refuse(reason, "der Name von Eintrag " + std::to_string(i) + " ist nicht abgeschlossen");
    }
    const std::string_view name(reinterpret_cast<const char*>(slot),
                                static_cast<const std::uint8_t*>(nul) - slot);
    std::string why;
    if (!IsSafeEntryName(name, why)) {
      return Refuse(reason, "Eintrag " + std::to_string(i) + " \"" + std::string(name) + "\": " + why);
    }
  }

  out.block_ = block;
  out.count_ = count;
  out.total_ = static_cast<std::uint32_t>(total);
  return true;
}

std::uint32_t PayloadContainer::ReadSize(std::uint32_t index) const {
  return ReadLittleEndian32(block_ + kSizeTableOffset + 4 * std::size_t{index});
}

std::string_view PayloadContainer::EntryName(std::uint32_t index) const {
  if (index >= count_) return {};
  // Open made sure the slot holds a NUL.
  return std::string_view(reinterpret_cast<const char*>(NameSlot(block_, index)));
}

std::uint32_t PayloadContainer::EntrySize(std::uint32_t index) const {
  return index < count_ ? ReadSize(index) : 0;
}

PayloadEntry PayloadContainer::Entry(std::uint32_t index) const {
  if (index >= count_) return {};
  std::uint32_t offset = 0;
  for (std::uint32_t i = 0; i < index; ++i) offset += ReadSize(i);
  return *Iterator(this, index, offset);
}

PayloadEntry PayloadContainer::Iterator::operator*() const {
  PayloadEntry entry;
  entry.index = index_;
  entry.name = container_->EntryName(index_);
  entry.size = container_->EntrySize(index_);
  entry.data = container_->block_ + kDataOffset + offset_;
  return entry;
}

PayloadContainer::Iterator& PayloadContainer::Iterator::operator++() {
  offset_ += container_->EntrySize(index_);
  ++index_;
  return *this;
}

std::uint32_t PayloadContainer::ChecksumFormat() const {
  if (block_ == nullptr || std::memcmp(block_ + kReservedOffset, kChecksumTag, sizeof kChecksumTag) != 0) return 0;
  return ReadLittleEndian32(block_ + kChecksumFormatOffset);
}

std::uint32_t PayloadContainer::StoredChecksum(std::uint32_t index) const {
  return index < count_ ? ReadLittleEndian32(block_ + kEntryChecksumOffset + 4 * std::size_t{index}) : 0;
}

bool PayloadContainer::HeaderMatchesChecksum() const {
  return block_ != nullptr && Crc32c(block_, kReservedOffset) == ReadLittleEndian32(block_ + kHeaderChecksumOffset);
}

bool PayloadContainer::CheckChecksums(std::string& reason) const {
  const std::uint32_t format = ChecksumFormat();
  if (format == 0) return Refuse(reason, "es enthält keine Prüfsummen");
  if (format != kChecksumFormat)
    return Refuse(reason, "die Prüfsummen haben das unbekannte Format " + std::to_string(format));
  if (!HeaderMatchesChecksum()) return Refuse(reason, "der Kopf stimmt nicht mit seiner Prüfsumme überein");
  for (const PayloadEntry entry : *this) {
    if (Crc32c(entry.data, entry.size) != StoredChecksum(entry.index))
      return Refuse(reason, "Eintrag " + std::to_string(entry.index) + " \"" + std::string(entry.name) +
                                "\": die Daten stimmen nicht mit ihrer Prüfsumme überein");
  }
  return true;
}
