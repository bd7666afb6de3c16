#include "PatchMaker.h"

#include <divsufsort.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "PackError.h"
#include "PatchStreams.h"
#include "patch/PatchFormat.h"

namespace {

static_assert(std::endian::native == std::endian::little, "Common() finds the first differing byte by its low bits");

// The base's suffixes in sorted order, and the longest match of a piece of
// the result among them.
template <class Index>
class SuffixIndex {
 public:
  explicit SuffixIndex(std::span<const std::uint8_t> base) : base_(base), order_(base.size()) {
    if (base.empty()) return;
    if (divsufsort(base.data(), order_.data(), static_cast<saidx_t>(base.size())) != 0) throw PackError("the suffix sort failed (out of memory?)");
  }

  // The length of the longest prefix of `query` found in the base, and where.
  // Every suffix between two others shares with the query at least the
  // shorter of their common prefixes, so each comparison starts there.
  std::int64_t Longest(const std::uint8_t* query, std::size_t querySize, std::int64_t& position) const {
    position = 0;
    if (order_.empty()) return 0;
    std::size_t low = 0, high = order_.size() - 1;
    std::size_t lowCommon = Common(At(low), query, querySize, 0);
    std::size_t highCommon = Common(At(high), query, querySize, 0);
    while (high - low >= 2) {
      const std::size_t middle = low + (high - low) / 2;
      const std::size_t at = At(middle);
      const std::size_t limit = std::min(base_.size() - at, querySize);
      const std::size_t common = Common(at, query, querySize, std::min(lowCommon, highCommon));
      if (common < limit && base_[at + common] < query[common]) {
        low = middle;
        lowCommon = common;
      } else {
        high = middle;
        highCommon = common;
      }
    }
    position = static_cast<std::int64_t>(lowCommon > highCommon ? At(low) : At(high));
    return static_cast<std::int64_t>(std::max(lowCommon, highCommon));
  }

 private:
  std::size_t At(std::size_t i) const { return static_cast<std::size_t>(order_[i]); }

  // How many bytes the suffix at `at` and the query have in common, known to
  // be at least `known`; eight at a time.
  std::size_t Common(std::size_t at, const std::uint8_t* query, std::size_t querySize, std::size_t known) const {
    const std::size_t limit = std::min(base_.size() - at, querySize);
    const std::uint8_t* suffix = base_.data() + at;
    std::size_t n = known;
    while (n + 8 <= limit) {
      std::uint64_t a, b;
      std::memcpy(&a, suffix + n, 8);
      std::memcpy(&b, query + n, 8);
      if (a != b) return n + static_cast<std::size_t>(__builtin_ctzll(a ^ b) / 8);  // little-endian
      n += 8;
    }
    while (n < limit && suffix[n] == query[n]) ++n;
    return n;
  }

  std::span<const std::uint8_t> base_;
  std::vector<Index> order_;
};

// Walks the result, finding for each stretch an aligned region of the base
// that mostly matches (bytes added) and the new bytes between such regions
// (bytes inserted).
// `slack`: how many more bytes a new match must reach than the current
// alignment before the walk leaves that alignment for it.
template <class Index>
PatchSteps Diff(const SuffixIndex<Index>& index, std::span<const std::uint8_t> base, std::span<const std::uint8_t> result,
           std::int64_t slack) {
  const std::int64_t baseSize = static_cast<std::int64_t>(base.size());
  const std::int64_t resultSize = static_cast<std::int64_t>(result.size());
  const auto baseAt = [&](std::int64_t i) { return i >= 0 && i < baseSize; };
  PatchSteps streams;

  std::int64_t scan = 0, matchLength = 0, matchPosition = 0;
  std::int64_t lastScan = 0, lastPosition = 0, lastOffset = 0;
  while (scan < resultSize) {
    // Look for a match that beats simply continuing the previous alignment.
    std::int64_t alignedScore = 0;
    std::int64_t scored = scan += matchLength;
    for (; scan < resultSize; ++scan) {
      matchLength = index.Longest(result.data() + scan, static_cast<std::size_t>(resultSize - scan), matchPosition);
      for (; scored < scan + matchLength; ++scored)
        if (baseAt(scored + lastOffset) && base[scored + lastOffset] == result[scored]) ++alignedScore;
      if ((matchLength == alignedScore && matchLength != 0) || matchLength > alignedScore + slack) break;
      if (baseAt(scan + lastOffset) && base[scan + lastOffset] == result[scan]) --alignedScore;
    }
    if (matchLength == alignedScore && scan != resultSize) continue;

    // Extend the previous alignment forwards and the new match backwards as
    // long as at least half the bytes agree.
    std::int64_t forward = 0;
    for (std::int64_t i = 0, same = 0, best = 0; lastScan + i < scan && lastPosition + i < baseSize;) {
      if (base[lastPosition + i] == result[lastScan + i]) ++same;
      ++i;
      if (same * 2 - i > best * 2 - forward) best = same, forward = i;
    }
    std::int64_t backward = 0;
    if (scan < resultSize) {
      for (std::int64_t i = 1, same = 0, best = 0; scan >= lastScan + i && matchPosition >= i; ++i) {
        if (base[matchPosition - i] == result[scan - i]) ++same;
        if (same * 2 - i > best * 2 - backward) best = same, backward = i;
      }
    }
    // Where the two extensions overlap, split them at the best point.
    if (lastScan + forward > scan - backward) {
      const std::int64_t overlap = (lastScan + forward) - (scan - backward);
      std::int64_t score = 0, best = 0, split = 0;
      for (std::int64_t i = 0; i < overlap; ++i) {
        if (result[lastScan + forward - overlap + i] == base[lastPosition + forward - overlap + i]) ++score;
        if (result[scan - backward + i] == base[matchPosition - backward + i]) --score;
        if (score > best) best = score, split = i + 1;
      }
      forward += split - overlap;
      backward -= split;
    }

    for (std::int64_t i = 0; i < forward; ++i)
      streams.add.push_back(static_cast<std::uint8_t>(result[lastScan + i] - base[lastPosition + i]));
    const std::int64_t insertFrom = lastScan + forward, insertTo = scan - backward;
    streams.insert.insert(streams.insert.end(), result.begin() + insertFrom, result.begin() + insertTo);
    const std::int64_t move = (matchPosition - backward) - (lastPosition + forward);
    streams.Push(forward, insertTo - insertFrom, move);

    lastScan = scan - backward;
    lastPosition = matchPosition - backward;
    lastOffset = matchPosition - scan;
  }
  return streams;
}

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
  const SuffixIndex<saidx_t> index(base);
  // The second walk runs on a thread of its own: the two share the index.
  std::future<std::vector<std::uint8_t>> second;
  if (result.size() <= kSecondWalkLimit && !base.empty())
    second = std::async(std::launch::async, [&] { return EncodePatch(Diff(index, base, result, 16), base, result); });
  std::vector<std::uint8_t> patch = EncodePatch(Diff(index, base, result, 8), base, result);
  if (second.valid()) {
    std::vector<std::uint8_t> other = second.get();
    if (other.size() < patch.size()) patch = std::move(other);
  }
  return patch;
}

std::vector<std::uint8_t> DeflateRaw(std::span<const std::uint8_t> bytes) { return DeflateBest(bytes); }
