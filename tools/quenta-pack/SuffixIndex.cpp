#include "SuffixIndex.h"

#include <divsufsort.h>
#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "PackError.h"

static_assert(std::endian::native == std::endian::little, "Common() finds the first differing byte by its low bits");
static_assert(std::is_same_v<saidx_t, std::int32_t>, "the index holds the sorter's 32-bit positions");

namespace {

constexpr std::size_t kLargePage = 2 << 20;

}  // namespace

SuffixIndex::LargePages::LargePages(std::size_t count) {
  if (count == 0) return;
  if (count * sizeof(std::int32_t) < kLargePage) {  // a small base: ordinary pages
    data_ = static_cast<std::int32_t*>(std::malloc(count * sizeof(std::int32_t)));
    if (data_ == nullptr) throw std::bad_alloc();
    return;
  }
  const std::size_t bytes = (count * sizeof(std::int32_t) + kLargePage - 1) / kLargePage * kLargePage;
  data_ = static_cast<std::int32_t*>(std::aligned_alloc(kLargePage, bytes));
  if (data_ == nullptr) throw std::bad_alloc();
  // Only advice: without large pages the search is slower, not wrong.
  madvise(data_, bytes, MADV_HUGEPAGE);
}

SuffixIndex::LargePages::~LargePages() { std::free(data_); }

SuffixIndex::SuffixIndex(std::span<const std::uint8_t> base, int keyBits)
    : base_(base),
      orderPages_(base.size()),
      order_(orderPages_.Data(), base.size()),
      keyBits_(keyBits != 0 ? std::clamp(keyBits, 8, 24) : base.size() > (16u << 20) ? 22 : 16) {
  if (base.empty()) return;
  if (divsufsort(base.data(), order_.data(), static_cast<saidx_t>(base.size())) != 0)
    throw PackError("the suffix sort failed (out of memory?)");
  const std::size_t keys = std::size_t{1} << keyBits_;
  keyStart_.assign(keys + 1, 0);
  for (std::size_t i = 0; i < base.size(); ++i) ++keyStart_[KeyAt(base.data() + i, base.size() - i) + 1];
  for (std::size_t k = 0; k < keys; ++k) keyStart_[k + 1] += keyStart_[k];
}

std::size_t SuffixIndex::KeyAt(const std::uint8_t* bytes, std::size_t size) const {
  std::size_t v = 0;
  for (std::size_t i = 0; i < 3; ++i) v = v << 8 | (i < size ? bytes[i] : 0);
  return v >> (24 - keyBits_);
}

// The first suffix not below the query is found by a binary search within
// the suffixes that share the query's key; the longest
// match is that suffix or the one before it. Every suffix between two others
// shares with the query at least the shorter of their common prefixes, so
// each comparison starts there.
std::int64_t SuffixIndex::Longest(const std::uint8_t* query, std::size_t querySize, std::int64_t& position) const {
  position = 0;
  if (order_.empty() || querySize == 0) return 0;
  std::size_t low = 0, high = order_.size();
  std::size_t known = 0;
  if (querySize >= 3) {
    const std::size_t key = KeyAt(query, querySize);
    low = keyStart_[key];
    high = keyStart_[key + 1];
    known = static_cast<std::size_t>(keyBits_ / 8);
  }
  std::size_t lowCommon = known, highCommon = known;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    // The next middle is one of two; fetching both hides a cache miss.
    __builtin_prefetch(&order_[low + (middle - low) / 2]);
    __builtin_prefetch(&order_[middle + 1 + (high - middle - 1) / 2]);
    const std::size_t at = At(middle);
    const std::size_t common = Common(at, query, querySize, std::min(lowCommon, highCommon));
    if (Below(at, common, query, querySize)) {
      low = middle + 1;
      lowCommon = common;
    } else {
      high = middle;
      highCommon = common;
    }
  }
  // `low` is the first suffix not below the query.
  std::size_t best = 0, bestAt = 0;
  if (low < order_.size()) best = Common(At(low), query, querySize, 0), bestAt = At(low);
  if (low > 0) {
    const std::size_t before = Common(At(low - 1), query, querySize, 0);
    if (before > best) best = before, bestAt = At(low - 1);
  }
  position = static_cast<std::int64_t>(bestAt);
  return static_cast<std::int64_t>(best);
}

// Whether the suffix at `at`, sharing `common` bytes with the query, sorts
// before it: it differs below the query's byte, or ends first.
bool SuffixIndex::Below(std::size_t at, std::size_t common, const std::uint8_t* query, std::size_t querySize) const {
  if (common == querySize) return false;
  if (at + common == base_.size()) return true;
  return base_[at + common] < query[common];
}

// How many bytes the suffix at `at` and the query have in common, known to
// be at least `known` (where both are that long); eight at a time.
std::size_t SuffixIndex::Common(std::size_t at, const std::uint8_t* query, std::size_t querySize,
                                std::size_t known) const {
  const std::size_t limit = std::min(base_.size() - at, querySize);
  const std::uint8_t* suffix = base_.data() + at;
  std::size_t n = std::min(known, limit);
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
