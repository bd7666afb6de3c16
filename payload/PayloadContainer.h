#pragma once
// The fixed-layout payload container: up to 300 files, read in place from one
// contiguous read-only block. Nothing is ever copied out of it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One slot of the container. `data` points into the block.
struct PayloadEntry {
  std::uint32_t index = 0;
  std::string_view name;  // code page 1252 bytes, as packaged
  std::uint32_t size = 0;
  const std::uint8_t* data = nullptr;
};

class PayloadContainer {
 public:
  static constexpr std::uint32_t kMaxEntries = 300;
  static constexpr std::uint32_t kNameSlotSize = 100;
  static constexpr std::uint32_t kMaxNameLength = kNameSlotSize - 1;
  static constexpr std::size_t kCapacityOffset = 8;
  static constexpr std::size_t kCountOffset = 12;
  static constexpr std::size_t kSizeTableOffset = 16;
  static constexpr std::size_t kNameTableOffset = kSizeTableOffset + 4 * kMaxEntries;        // 1,216
  static constexpr std::size_t kReservedOffset = kNameTableOffset + kNameSlotSize * kMaxEntries;  // 31,216
  static constexpr std::size_t kDataOffset = kReservedOffset + 20004;                          // 51,220
  static constexpr std::uint8_t kMagic[8] = {0xE6, 0xE3, 0xF4, 0x71, 0xE3, 0x4C, 0xB1, 0x00};
  // Name of the image section that carries the block in a packed Updater.
  static constexpr char kImageSectionName[9] = ".payload";

  // An empty payload: no entries, total 0 (an unpacked stub).
  PayloadContainer() = default;

  // Checks the block and, when it is sound, makes `out` read it. On a broken
  // block returns false, leaves `out` empty and puts a German reason into
  // `reason`. Never reads outside [block, block + blockSize).
  static bool Open(const std::uint8_t* block, std::size_t blockSize, PayloadContainer& out,
                   std::string& reason);

  std::uint32_t entryCount() const { return count_; }
  std::string_view entryName(std::uint32_t index) const;
  std::uint32_t entrySize(std::uint32_t index) const;
  // Sum of the sizes of all entries in use.
  std::uint32_t totalSize() const { return total_; }
  // Random access: the data area plus the sizes of the slots before `index`.
  PayloadEntry entry(std::uint32_t index) const;

  // In-order walk: each entry's data begins where the previous one ended,
  // whatever the caller did with the previous entry.
  class Iterator {
   public:
    Iterator(const PayloadContainer* container, std::uint32_t index, std::uint32_t offset)
        : container_(container), index_(index), offset_(offset) {}
    PayloadEntry operator*() const;
    Iterator& operator++();
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const PayloadContainer* container_;
    std::uint32_t index_;
    std::uint32_t offset_;  // running data offset of entry `index_`
  };
  Iterator begin() const { return Iterator(this, 0, 0); }
  Iterator end() const { return Iterator(this, count_, 0); }

 private:
  std::uint32_t readSize(std::uint32_t index) const;

  const std::uint8_t* block_ = nullptr;
  std::uint32_t count_ = 0;
  std::uint32_t total_ = 0;
};
