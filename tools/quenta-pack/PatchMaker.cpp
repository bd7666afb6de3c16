#include "PatchMaker.h"

#include <divsufsort.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "PackError.h"
#include "patch/PatchFormat.h"
#include "patch/RangeCoder.h"
#include "payload/Crc32c.h"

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

// The steps of a patch, before their coding.
struct Steps {
  std::vector<std::uint32_t> addCounts;
  std::vector<std::uint32_t> insertCounts;
  std::vector<std::int64_t> moves;
  std::vector<std::uint8_t> add;
  std::vector<std::uint8_t> insert;

  void Push(std::int64_t addCount, std::int64_t insertCount, std::int64_t move) {
    // A step that writes nothing only moves: its move joins the previous one.
    if (addCount == 0 && insertCount == 0 && !moves.empty()) {
      moves.back() += move;
      return;
    }
    addCounts.push_back(static_cast<std::uint32_t>(addCount));
    insertCounts.push_back(static_cast<std::uint32_t>(insertCount));
    moves.push_back(move);
  }
};

// Walks the result, finding for each stretch an aligned region of the base
// that mostly matches (bytes added) and the new bytes between such regions
// (bytes inserted).
// `slack`: how many more bytes a new match must reach than the current
// alignment before the walk leaves that alignment for it.
template <class Index>
Steps Diff(const SuffixIndex<Index>& index, std::span<const std::uint8_t> base, std::span<const std::uint8_t> result,
           std::int64_t slack) {
  const std::int64_t baseSize = static_cast<std::int64_t>(base.size());
  const std::int64_t resultSize = static_cast<std::int64_t>(result.size());
  const auto baseAt = [&](std::int64_t i) { return i >= 0 && i < baseSize; };
  Steps streams;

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

// Raw deflate at the highest level.
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw PackError("zlib could not compress a patch");
  std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw PackError("zlib could not compress a patch");
  return out;
}

std::vector<std::uint8_t> RangeCode(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out;
  patch_format::PutVarint(out, static_cast<std::uint32_t>(bytes.size()));
  range_coder::ByteModel model;
  range_coder::Encoder encoder(out);
  std::uint8_t previous = 0;
  for (const std::uint8_t b : bytes) {
    encoder.Byte(model, previous, b);
    previous = b;
  }
  encoder.Finish();
  return out;
}

// A stream as the patch carries it: stored, deflated or range coded,
// whichever is smallest.
struct CodedStream {
  std::vector<std::uint8_t> bytes;
  patch_format::Coding coding = patch_format::kStored;
};

CodedStream Code(const std::vector<std::uint8_t>& bytes) {
  CodedStream best{bytes, patch_format::kStored};
  if (bytes.empty()) return best;
  for (CodedStream other : {CodedStream{Deflate(bytes), patch_format::kDeflated},
                            CodedStream{RangeCode(bytes), patch_format::kRangeCoded}})
    if (other.bytes.size() < best.bytes.size()) best = std::move(other);
  return best;
}

std::vector<std::uint8_t> Varints(const std::vector<std::uint32_t>& values) {
  std::vector<std::uint8_t> out;
  for (const std::uint32_t v : values) patch_format::PutVarint(out, v);
  return out;
}

std::vector<std::uint8_t> RangeCodeNumbers(const std::vector<std::uint32_t>& values) {
  std::vector<std::uint8_t> out;
  patch_format::PutVarint(out, static_cast<std::uint32_t>(values.size()));
  const auto model = std::make_unique<range_coder::NumberModel>();
  range_coder::Encoder encoder(out);
  for (const std::uint32_t v : values) encoder.Number(*model, v);
  encoder.Finish();
  return out;
}

// A column of numbers as the patch carries it: its varints coded as bytes,
// or the numbers range coded, whichever is smallest.
CodedStream CodeNumbers(const std::vector<std::uint32_t>& values) {
  CodedStream best = Code(Varints(values));
  if (values.empty()) return best;
  CodedStream numbers{RangeCodeNumbers(values), patch_format::kRangeCodedNumbers};
  return numbers.bytes.size() < best.bytes.size() ? numbers : best;
}

// The add bytes as zero runs and literals; a gap of a zero or two inside
// literals costs less as literals than as a pair of counts.
void ShapeAdd(const std::vector<std::uint8_t>& add, std::vector<std::uint32_t>& zeroRuns,
              std::vector<std::uint32_t>& literalRuns, std::vector<std::uint8_t>& literals) {
  constexpr std::size_t kShortestGap = 3;
  std::size_t at = 0;
  while (at < add.size()) {
    std::size_t zeros = 0;
    while (at + zeros < add.size() && add[at + zeros] == 0) ++zeros;
    std::size_t end = at + zeros;
    while (end < add.size()) {
      if (add[end] != 0) {
        ++end;
        continue;
      }
      std::size_t gap = 0;
      while (end + gap < add.size() && add[end + gap] == 0 && gap < kShortestGap) ++gap;
      if (gap >= kShortestGap || end + gap == add.size()) break;
      end += gap;
    }
    const std::size_t literalCount = end - (at + zeros);
    zeroRuns.push_back(static_cast<std::uint32_t>(zeros));
    literalRuns.push_back(static_cast<std::uint32_t>(literalCount));
    literals.insert(literals.end(), add.begin() + static_cast<std::ptrdiff_t>(at + zeros),
                    add.begin() + static_cast<std::ptrdiff_t>(end));
    at = end;
  }
}

void RefuseTooLarge(std::size_t size, std::uint64_t most, const char* which, const char* mostText) {
  if (size > most)
    throw PackError(std::string("a patch's ") + which + " of " + std::to_string(size) +
                    " bytes is larger than a patch can hold (" + mostText + ")");
}

// The patch of `steps`, coded.
std::vector<std::uint8_t> Encode(const Steps& steps, std::span<const std::uint8_t> base,
                                 std::span<const std::uint8_t> result) {
  std::vector<std::uint32_t> moves;
  for (const std::int64_t m : steps.moves) moves.push_back(patch_format::Zigzag(m));
  std::vector<std::uint32_t> zeroRuns, literalRuns;
  std::vector<std::uint8_t> literals;
  ShapeAdd(steps.add, zeroRuns, literalRuns, literals);
  const CodedStream streams[patch_format::kStreamCount] = {
      CodeNumbers(steps.addCounts), CodeNumbers(steps.insertCounts), CodeNumbers(moves), CodeNumbers(zeroRuns),
      CodeNumbers(literalRuns),     Code(literals),                  Code(steps.insert)};

  patch_format::Header header;
  header.baseSize = static_cast<std::uint32_t>(base.size());
  header.baseCrc = Crc32c(base.data(), base.size());
  header.resultSize = static_cast<std::uint32_t>(result.size());
  header.resultCrc = Crc32c(result.data(), result.size());
  header.stepCount = static_cast<std::uint32_t>(steps.moves.size());
  for (int i = 0; i < patch_format::kStreamCount; ++i)
    header.streams[i] = {0, streams[i].bytes.size(), streams[i].coding};
  std::vector<std::uint8_t> patch = patch_format::WriteHeader(header);
  for (const CodedStream& s : streams) patch.insert(patch.end(), s.bytes.begin(), s.bytes.end());
  return patch;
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
    second = std::async(std::launch::async, [&] { return Encode(Diff(index, base, result, 16), base, result); });
  std::vector<std::uint8_t> patch = Encode(Diff(index, base, result, 8), base, result);
  if (second.valid()) {
    std::vector<std::uint8_t> other = second.get();
    if (other.size() < patch.size()) patch = std::move(other);
  }
  return patch;
}

std::vector<std::uint8_t> DeflateRaw(std::span<const std::uint8_t> bytes) {
  return Deflate(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}
