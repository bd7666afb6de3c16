#pragma once
// Applies a patch (PatchFormat.h) in one pass: checks the old file's size
// and CRC32C, then reads the patch's streams and the old file a block at a
// time and writes the new file in order through a sink, in pieces of
// kResultPieceSize. Memory stays below about four megabytes whatever the
// files' sizes (the piece, a block and an inflater or a coder's model for
// each stream, the add model's tables).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Bytes read at any offset: the old file, or the patch.
class PatchSource {
 public:
  virtual ~PatchSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Reads exactly `size` bytes at `offset`; false when the bytes cannot be
  // read (a read error, or past the end).
  virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) = 0;
  // The `size` bytes at `offset` as memory, valid until the next call, when
  // the source can hand them out without copying (a mapping, a buffer);
  // null otherwise, and the apply reads them with ReadAt. The patch itself
  // must be handed out whole.
  virtual const std::uint8_t* View(std::uint64_t, std::size_t) { return nullptr; }
};

// A source over bytes in memory, such as a patch in the Updater's image.
class MemoryPatchSource : public PatchSource {
 public:
  explicit MemoryPatchSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override;
  const std::uint8_t* View(std::uint64_t offset, std::size_t size) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Where the new file goes, in order from its first byte.
class PatchSink {
 public:
  virtual ~PatchSink() = default;
  // False when the bytes could not be written; the apply then stops.
  virtual bool Write(const std::uint8_t* data, std::size_t size) = 0;
};

// A sink that keeps the whole result in memory, for a result small enough
// to be checked before any of it is written.
class MemoryPatchSink : public PatchSink {
 public:
  explicit MemoryPatchSink(std::size_t expected) { bytes_.reserve(expected); }
  bool Write(const std::uint8_t* data, std::size_t size) override {
    bytes_.insert(bytes_.end(), data, data + size);
    return true;
  }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The result goes to the sink in pieces of this size (the last smaller).
constexpr std::size_t kResultPieceSize = 1 << 20;

enum class PatchResult {
  Applied,          // every byte written and the result's CRC32C matches
  NotAPatch,        // no magic, or the header's lengths do not add up
  UnknownVersion,   // a patch of a version this program does not apply
  BaseSizeDiffers,  // the old file is not the size the patch was made against
  BaseCrcDiffers,   // the old file's CRC32C is not the patch's base's
  Damaged,          // a stream is broken, or a step reaches outside a file
  ResultDiffers,    // the result's size or CRC32C is not the recorded one: a changed old file
  ReadFailed,       // the old file or the patch could not be read
  WriteFailed,      // the sink refused
};

// Writes the result of `patch` applied to `base` into `sink`. Checks the
// header and the base's size and CRC32C before the first write, every count
// and move against both files' ends, and the result's CRC32C last; on any
// result but Applied the sink may hold part of the result, which the caller
// discards. The base must not change during the apply (a caller reading a
// file holds it without write sharing). `summedBaseCrc`, when given, is the
// base's CRC32C as the caller summed it through the handle it still holds
// against writers: it stands in for the apply's own reading of the whole
// base before the first write.
PatchResult ApplyPatch(PatchSource& patch, PatchSource& base, PatchSink& sink,
                       std::optional<std::uint32_t> summedBaseCrc = std::nullopt);

// English words for a result, for the packer's messages and logs.
const char* PatchResultText(PatchResult result);
