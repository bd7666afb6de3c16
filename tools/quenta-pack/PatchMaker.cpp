#include "PatchMaker.h"

#include <future>
#include <memory>
#include <string>

#include "MatchSearch.h"
#include "PackError.h"
#include "PatchStreams.h"
#include "patch/PatchFormat.h"

namespace {

void RefuseTooLarge(std::size_t size, std::uint64_t most, const char* which, const char* mostText) {
  if (size > most)
    throw PackError(std::string("a patch's ") + which + " of " + std::to_string(size) +
                    " bytes is larger than a patch can hold (" + mostText + ")");
}

// Files up to this size are also diffed with a larger slack, which suits
// text (fewer, longer matches), and keep the smaller patch.
constexpr std::size_t kSecondWalkLimit = 16 << 20;

}  // namespace

bool CanMakePatches() { return true; }

std::vector<std::uint8_t> MakePatch(std::span<const std::uint8_t> base, std::span<const std::uint8_t> result) {
  RefuseTooLarge(base.size(), patch_format::kMaxBaseSize, "old file", "2 GiB - 1 bytes");
  RefuseTooLarge(result.size(), patch_format::kMaxFileSize, "new file", "1 GiB - 1 bytes");
  auto index = std::make_unique<const SuffixIndex>(base);
  if (result.size() > kSecondWalkLimit || base.empty()) {
    // The index goes before the coding: the two would be the peak of memory.
    const PatchSteps steps = FindSteps(*index, base, result, 8);
    index.reset();
    return EncodePatch(steps, base, result);
  }
  // The second walk runs on a thread of its own: the two share the index.
  std::future<std::vector<std::uint8_t>> second =
      std::async(std::launch::async, [&] { return EncodePatch(FindSteps(*index, base, result, 16), base, result); });
  std::vector<std::uint8_t> patch = EncodePatch(FindSteps(*index, base, result, 8), base, result);
  std::vector<std::uint8_t> other = second.get();
  if (other.size() < patch.size()) patch = std::move(other);
  return patch;
}

std::vector<std::uint8_t> DeflateRaw(std::span<const std::uint8_t> bytes) { return DeflateBest(bytes); }
