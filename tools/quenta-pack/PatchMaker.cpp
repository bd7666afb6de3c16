#include "PatchMaker.h"

#include <divsufsort.h>
#include <divsufsort64.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "PackError.h"
#include "patch/PatchFormat.h"
#include "payload/Crc32c.h"

namespace {

// The base's suffixes in sorted order, and the longest match of a piece of
// the result among them. 32-bit indices below 2 GiB halve the memory.
template <class Index>
class SuffixIndex {
 public:
  explicit SuffixIndex(std::span<const std::uint8_t> base) : base_(base), order_(base.size()) {
    if (base.empty()) return;
    int status;
    if constexpr (sizeof(Index) == 4) {
      status = divsufsort(base.data(), order_.data(), static_cast<saidx_t>(base.size()));
    } else {
      status = divsufsort64(base.data(), order_.data(), static_cast<saidx64_t>(base.size()));
    }
    if (status != 0) throw PackError("the suffix sort failed (out of memory?)");
  }

  // The length of the longest prefix of `query` found in the base, and where.
  std::int64_t Longest(const std::uint8_t* query, std::size_t querySize, std::int64_t& position) const {
    position = 0;
    if (order_.empty()) return 0;
    std::size_t low = 0, high = order_.size() - 1;
    while (high - low >= 2) {
      const std::size_t middle = low + (high - low) / 2;
      const std::size_t at = static_cast<std::size_t>(order_[middle]);
      if (std::memcmp(base_.data() + at, query, std::min(base_.size() - at, querySize)) < 0) {
        low = middle;
      } else {
        high = middle;
      }
    }
    const std::int64_t lowLength = Common(static_cast<std::size_t>(order_[low]), query, querySize);
    const std::int64_t highLength = Common(static_cast<std::size_t>(order_[high]), query, querySize);
    position = lowLength > highLength ? order_[low] : order_[high];
    return std::max(lowLength, highLength);
  }

 private:
  std::int64_t Common(std::size_t at, const std::uint8_t* query, std::size_t querySize) const {
    const std::size_t limit = std::min(base_.size() - at, querySize);
    std::size_t n = 0;
    while (n < limit && base_[at + n] == query[n]) ++n;
    return static_cast<std::int64_t>(n);
  }

  std::span<const std::uint8_t> base_;
  std::vector<Index> order_;
};

struct Streams {
  std::vector<std::uint8_t> control;
  std::vector<std::uint8_t> add;
  std::vector<std::uint8_t> insert;
};

void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Walks the result, finding for each stretch an aligned region of the base
// that mostly matches (bytes added) and the new bytes between such regions
// (bytes inserted).
template <class Index>
Streams Diff(std::span<const std::uint8_t> base, std::span<const std::uint8_t> result) {
  const SuffixIndex<Index> index(base);
  const std::int64_t baseSize = static_cast<std::int64_t>(base.size());
  const std::int64_t resultSize = static_cast<std::int64_t>(result.size());
  const auto baseAt = [&](std::int64_t i) { return i >= 0 && i < baseSize; };
  Streams streams;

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
      if ((matchLength == alignedScore && matchLength != 0) || matchLength > alignedScore + 8) break;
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
    Put64(streams.control, static_cast<std::uint64_t>(forward) | (static_cast<std::uint64_t>(insertTo - insertFrom) << 32));
    Put64(streams.control, static_cast<std::uint64_t>(move));

    lastScan = scan - backward;
    lastPosition = matchPosition - backward;
    lastOffset = matchPosition - scan;
  }
  return streams;
}

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw PackError("zlib could not compress a patch");
  out.resize(size);
  return out;
}

void RefuseTooLarge(std::size_t size, const char* which) {
  if (size > patch_format::kMaxFileSize)
    throw PackError(std::string("a patch's ") + which + " of " + std::to_string(size) +
                    " bytes is larger than a patch can hold (4 GiB - 1 bytes)");
}

}  // namespace

bool CanMakePatches() { return true; }

std::vector<std::uint8_t> MakePatch(std::span<const std::uint8_t> base, std::span<const std::uint8_t> result) {
  RefuseTooLarge(base.size(), "old file");
  RefuseTooLarge(result.size(), "new file");
  const Streams streams = base.size() > 0x7FFFFFFF ? Diff<saidx64_t>(base, result) : Diff<saidx_t>(base, result);
  const std::vector<std::uint8_t> control = Compress(streams.control);
  const std::vector<std::uint8_t> add = Compress(streams.add);
  const std::vector<std::uint8_t> insert = Compress(streams.insert);

  patch_format::Header header;
  header.baseSize = static_cast<std::uint32_t>(base.size());
  header.baseCrc = Crc32c(base.data(), base.size());
  header.resultSize = static_cast<std::uint32_t>(result.size());
  header.resultCrc = Crc32c(result.data(), result.size());
  header.controlLength = static_cast<std::uint32_t>(control.size());
  header.addLength = static_cast<std::uint32_t>(add.size());
  header.insertLength = static_cast<std::uint32_t>(insert.size());
  std::vector<std::uint8_t> patch(patch_format::kHeaderSize);
  patch_format::WriteHeader(header, patch.data());
  for (const auto* stream : {&control, &add, &insert}) patch.insert(patch.end(), stream->begin(), stream->end());
  return patch;
}
