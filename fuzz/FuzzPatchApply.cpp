// Fuzz target: the Updater's patch apply. The input is a patch; the old
// file is PatchFuzzBase() cut to the size the patch names, and the patch's
// base CRC32C is set to match it, so mutations reach the steps and streams
// instead of stopping at the base check. Whatever the bytes, the apply must
// end, never write more than the result size, report Applied only for a
// result of exactly that size, and do the same through views of the old
// file as through reads of it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/PatchFuzzBase.h"
#include "patch/PatchApply.h"
#include "patch/PatchFormat.h"
#include "payload/Crc32c.h"

namespace {

// An old file that hands out no views, so the apply reads it piece by piece.
class ReadOnlySource : public PatchSource {
 public:
  explicit ReadOnlySource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override {
    if (offset > bytes_.size() || size > bytes_.size() - offset) __builtin_trap();  // the apply checks first
    std::memcpy(buffer, bytes_.data() + offset, size);
    return true;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

class CollectingSink : public PatchSink {
 public:
  explicit CollectingSink(std::uint64_t limit) : limit_(limit) {}
  bool Write(const std::uint8_t* data, std::size_t size) override {
    if (size == 0 || size > kResultPieceSize || size > limit_ - bytes.size()) __builtin_trap();
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  std::vector<std::uint8_t> bytes;

 private:
  std::uint64_t limit_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::uint8_t> whole = PatchFuzzBase();
  std::vector<std::uint8_t> patch(data, data + size);
  std::vector<std::uint8_t> base;
  std::uint32_t resultSize = 0;
  if (patch.size() >= patch_format::kFixedHeaderSize) {
    const std::uint32_t baseSize = patch_format::Read32(patch.data() + 4) % (whole.size() + 1);
    base.assign(whole.begin(), whole.begin() + baseSize);
    const std::uint32_t crc = Crc32c(base.data(), base.size());
    for (int i = 0; i < 4; ++i) {
      patch[4 + i] = static_cast<std::uint8_t>(baseSize >> (8 * i));
      patch[8 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    }
    const std::uint8_t* at = patch.data() + patch_format::kFixedHeaderSize;
    if (!patch_format::ReadVarint(at, patch.data() + patch.size(), resultSize)) resultSize = 0;
  }

  MemoryPatchSource patchSource(patch), viewed(base);
  CollectingSink viewedSink(resultSize);
  const PatchResult first = ApplyPatch(patchSource, viewed, viewedSink);
  ReadOnlySource read(base);
  CollectingSink readSink(resultSize);
  const PatchResult second = ApplyPatch(patchSource, read, readSink);

  if (first != second || viewedSink.bytes != readSink.bytes) __builtin_trap();
  if (first == PatchResult::Applied) {
    if (viewedSink.bytes.size() != resultSize) __builtin_trap();
    if (Crc32c(viewedSink.bytes.data(), viewedSink.bytes.size()) != patch_format::Read32(patch.data() + 12))
      __builtin_trap();
  }
  return 0;
}
