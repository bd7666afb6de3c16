#include "SuffixIndex.h"

#include <divsufsort.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "PackError.h"

static_assert(std::endian::native == std::endian::little, "Common() finds the first differing byte by its low bits");
static_assert(std::is_same_v<saidx_t, std::int32_t>, "the index holds the sorter's 32-bit positions");

SuffixIndex::SuffixIndex(std::span<const std::uint8_t> base) : base_(base), order_(base.size()) {
  if (base.empty()) return;
  if (divsufsort(base.data(), order_.data(), static_cast<saidx_t>(base.size())) != 0)
    throw PackError("the suffix sort failed (out of memory?)");
}

// Every suffix between two others shares with the query at least the
// shorter of their common prefixes, so each comparison starts there.
std::int64_t SuffixIndex::Longest(const std::uint8_t* query, std::size_t querySize, std::int64_t& position) const {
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

// How many bytes the suffix at `at` and the query have in common, known to
// be at least `known`; eight at a time.
std::size_t SuffixIndex::Common(std::size_t at, const std::uint8_t* query, std::size_t querySize,
                                std::size_t known) const {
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
