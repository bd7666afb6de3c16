#pragma once
// The fixed-layout payload container: up to 300 files, read in place from one
// contiguous read-only block. Nothing is ever copied out of it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One slot of the container. `data` points into the block.
struct PayloadEntry {
  std::uint32_t index = 0;
  std::string_view name;  // code page 1252 bytes, as packaged
  std::uint32_t size = 0;
  const std::uint8_t* data = nullptr;
};

// How a delta update writes one entry: whole (its data is the file) or as a
// patch of an installed file: its own old version, or the file `baseName`
// names (a renamed, moved or split file).
struct EntryDelta {
  bool patch = false;
  std::uint32_t baseSize = 0;
  std::uint32_t baseCrc = 0;
  std::uint32_t resultSize = 0;
  std::uint32_t resultCrc = 0;
  std::string_view baseName = {};  // empty: the entry's own name; else points into the block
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

  // The checksum record, at the start of the reserved block (31,216), all
  // numbers little-endian; the rest of the reserved block stays zero:
  //   +0   4      tag "C32C"
  //   +4   4      format, 1
  //   +8   4      CRC32C of the header and tables: bytes 0 to 31,215 (magic,
  //               capacity, count, sizes, names)
  //   +12  1,200  one CRC32C a slot, of the entry's data; 0 in unused slots
  // quenta-pack writes it; the Updater refuses a container without it.
  static constexpr std::uint8_t kChecksumTag[4] = {'C', '3', '2', 'C'};
  static constexpr std::uint32_t kChecksumFormat = 1;
  static constexpr std::size_t kChecksumFormatOffset = kReservedOffset + 4;
  static constexpr std::size_t kHeaderChecksumOffset = kReservedOffset + 8;
  static constexpr std::size_t kEntryChecksumOffset = kReservedOffset + 12;
  static constexpr std::size_t kChecksumRecordSize = 12 + 4 * kMaxEntries;
  // The delta record of an update made against a base release, right after
  // the checksum record (at 32,428); a full update has none (zero bytes):
  //   +0   4      tag "DLTA"
  //   +4   4      format, 1 or 2 (2 when a patch reads another file)
  //   +8   4      the base release's version, high half (major << 16 | minor)
  //   +12  4      low half (build << 16 | revision)
  //   +16  4      CRC32C of the record's bytes from +20 to its end
  //   +20  6,000  20 bytes a slot: kind (0 whole, 1 patch of the entry's
  //               own old file, 2 patch of another file, format 2 only),
  //               then for a patch the old file's size and CRC32C and the
  //               result's size and CRC32C; zero for a whole entry and in
  //               unused slots
  //   +6,020 12,772  format 2 only (the record then ends at the data): the
  //               base names, one for each kind 2 slot in slot order, each
  //               a relative name ended by a NUL; zeros after the last
  // A patch entry's data is the patch; its size and checksum above are the
  // patch's.
  static constexpr std::uint8_t kDeltaTag[4] = {'D', 'L', 'T', 'A'};
  static constexpr std::uint32_t kDeltaFormat = 1;
  static constexpr std::uint32_t kDeltaFormatBaseNames = 2;
  static constexpr std::uint32_t kDeltaKindWhole = 0;
  static constexpr std::uint32_t kDeltaKindPatch = 1;
  static constexpr std::uint32_t kDeltaKindOtherBase = 2;
  static constexpr std::size_t kDeltaOffset = kReservedOffset + kChecksumRecordSize;
  static constexpr std::size_t kDeltaSlotsOffset = kDeltaOffset + 20;
  static constexpr std::size_t kDeltaSlotSize = 20;
  static constexpr std::size_t kDeltaRecordSize = 20 + kDeltaSlotSize * kMaxEntries;
  static constexpr std::size_t kDeltaNamesOffset = kDeltaOffset + kDeltaRecordSize;  // 38,448
  static constexpr std::size_t kDeltaNamesSize = kDataOffset - kDeltaNamesOffset;    // 12,772
  static_assert(kDeltaOffset + kDeltaRecordSize <= kDataOffset);
  // A delta image carries these tables compressed, since in a small update
  // they are mostly zeros: the block then begins
  //   +0   8  tag, kPackedTablesTag
  //   +8   4  N, the length of the compressed tables
  //   +12  4  CRC32C of the tables expanded (all 51,220 bytes of the layout
  //           above, magic to the end of the reserved block)
  //   +16  N  the tables as the stream of payload/PackedTables.h, raw deflate
  // and the entries' data follows at 16 + N. Open expands the tables into
  // memory of its own, which copies of the container share.
  static constexpr std::uint8_t kPackedTablesTag[8] = {'Q', 'T', 'A', 'B', 'L', 'E', 'Z', 2};
  static constexpr std::size_t kPackedTablesOffset = 16;
  // Name of the image section that carries the block in a packed Updater.
  static constexpr char kImageSectionName[9] = ".payload";

  // An empty payload: no entries, total 0 (an unpacked stub).
  PayloadContainer() = default;

  // Checks the block and, when it is sound, makes `out` read it (its tables
  // inflated first when they are packed). On a broken block returns false,
  // leaves `out` empty and puts a German reason into `reason`. Never reads
  // outside [block, block + blockSize).
  static bool Open(const std::uint8_t* block, std::size_t blockSize, PayloadContainer& out,
                   std::string& reason);
  // Open over a plain container in memory (a coded block expanded), which
  // `out` and its copies then share.
  static bool OpenExpanded(std::shared_ptr<const std::vector<std::uint8_t>> container, PayloadContainer& out,
                           std::string& reason);

  std::uint32_t EntryCount() const { return count_; }
  std::uint32_t Capacity() const { return capacity_; }
  // True when the block carries its tables compressed, or the whole
  // container coded.
  bool TablesPacked() const { return packed_ != nullptr; }
  // True when the container was expanded from a block coded whole.
  bool CodedWhole() const { return codedWhole_; }
  // Where the first entry's data begins, from the block's start.
  std::size_t DataOffset() const { return static_cast<std::size_t>(data_ - block_); }
  std::string_view EntryName(std::uint32_t index) const;
  std::uint32_t EntrySize(std::uint32_t index) const;
  // Sum of the sizes of all entries in use.
  std::uint32_t TotalSize() const { return total_; }
  // Random access: the data area plus the sizes of the slots before `index`.
  PayloadEntry Entry(std::uint32_t index) const;

  // The record's format: 0 without the tag, else the format field.
  std::uint32_t ChecksumFormat() const;
  // The checksum stored for entry `index`; meaningful in format 1.
  std::uint32_t StoredChecksum(std::uint32_t index) const;
  // True when the header and tables match their stored checksum (format 1).
  bool HeaderMatchesChecksum() const;
  // Reads every entry back against the checksum record: true when the
  // record has format 1 and the header and every entry match. Otherwise
  // puts the German reason into `reason`, naming the first damaged entry.
  // A delta record is checked too: its format, its own checksum, the kinds
  // and that the results fit the progress range.
  // Reads the whole data area once (the cost of a CRC32C over it).
  bool CheckChecksums(std::string& reason) const;
  // CheckChecksums in parts, for a read-back shared between threads: the
  // record's format, the header and the delta record; then one entry
  // against its stored checksum (the reason names it). Call CheckEntry only
  // after CheckRecord passed.
  bool CheckRecord(std::string& reason) const;
  bool CheckEntry(const PayloadEntry& entry, std::string& reason) const;

  // The delta record's format: 0 in a full update (no tag), else the field.
  std::uint32_t DeltaFormat() const;
  bool IsDelta() const { return DeltaFormat() != 0; }
  // The base release's version, high half first (0 in a full update).
  std::uint64_t BaseVersion() const;
  // How entry `index` is written; a whole entry in a full update.
  EntryDelta Delta(std::uint32_t index) const;
  // The bytes the copy writes: a patch entry counts its result's size.
  std::uint64_t ResultTotal() const;
  // True for a full update and for a sound delta record (every base name
  // one a payload entry could have, so it stays inside the installation);
  // otherwise the German reason (part of CheckChecksums).
  bool CheckDeltaRecord(std::string& reason) const;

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
  std::uint32_t ReadSize(std::uint32_t index) const;
  // The base name of kind 2 slot `index`: the names area walked up to it.
  // Empty when the area ends first (CheckDeltaRecord refuses that).
  std::string_view BaseNameOf(std::uint32_t index) const;

  const std::uint8_t* block_ = nullptr;
  const std::uint8_t* tables_ = nullptr;  // the block, or the inflated tables
  const std::uint8_t* data_ = nullptr;    // the first entry's data
  // The inflated tables, when packed; the whole container, when coded.
  std::shared_ptr<const std::vector<std::uint8_t>> packed_;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint32_t total_ = 0;
  bool codedWhole_ = false;
};
