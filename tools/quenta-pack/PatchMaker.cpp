#include "PatchMaker.h"

#include <future>
#include <memory>
#include <string>

#include "MatchSearch.h"
#include "PackError.h"
#include "PatchStreams.h"
#include "PricedSteps.h"
#include "patch/PatchFormat.h"

namespace {

void RefuseTooLarge(std::size_t size, std::uint64_t most, const char* which, const char* mostText) {
  if (size > most)
    throw PackError(std::string("a patch's ") + which + " of " + std::to_string(size) +
                    " bytes is larger than a patch can hold (" + mostText + ")");
}

// Files up to this size are also diffed with a larger slack, which suits
// text (fewer, longer matches), and text also by the priced parse, guided by
// the better walk; the smallest patch is kept.
constexpr std::size_t kSecondWalkLimit = 16 << 20;

// Text: hardly a control character but tab, line feed, form feed and
// carriage return. Machine code is full of them, and there the priced parse
// takes long and loses to the walk.
bool LooksLikeText(std::span<const std::uint8_t> bytes) {
  std::size_t control = 0;
  for (const std::uint8_t b : bytes) control += b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r';
  return control * 1000 <= bytes.size();
}

}  // namespace

bool CanMakePatches() { return true; }

std::vector<std::uint8_t> MakePatch(std::span<const std::uint8_t> base, std::span<const std::uint8_t> result,
                                    StoredPatches* stored) {
  RefuseTooLarge(base.size(), patch_format::kMaxBaseSize, "old file", "2 GiB - 1 bytes");
  RefuseTooLarge(result.size(), patch_format::kMaxFileSize, "new file", "1 GiB - 1 bytes");
  struct Made {
    PatchSteps steps;
    std::vector<std::uint8_t> patch;
  };
  const auto finish = [&](const Made& made) {
    if (stored != nullptr) *stored = EncodeStoredPatches(made.steps, base, result);
    return made.patch;
  };
  auto index = std::make_unique<const SuffixIndex>(base);
  if (result.size() > kSecondWalkLimit || base.empty()) {
    // The index goes before the coding: the two would be the peak of memory.
    Made made{FindSteps(*index, base, result, 8), {}};
    index.reset();
    made.patch = EncodePatch(made.steps, base, result);
    return finish(made);
  }
  // The second walk runs on a thread of its own: the two share the index.
  const auto walk = [&](std::int64_t slack) {
    Made made{FindSteps(*index, base, result, slack), {}};
    made.patch = EncodePatch(made.steps, base, result);
    return made;
  };
  std::future<Made> second = std::async(std::launch::async, walk, 16);
  Made made = walk(8);
  Made other = second.get();
  if (other.patch.size() < made.patch.size()) made = std::move(other);
  if (!LooksLikeText(result)) return finish(made);
  Made priced{FindPricedSteps(*index, base, result, made.steps), {}};
  priced.patch = EncodePatch(priced.steps, base, result);
  return finish(priced.patch.size() < made.patch.size() ? priced : made);
}

std::vector<std::uint8_t> DeflateRaw(std::span<const std::uint8_t> bytes) { return DeflateBest(bytes); }
