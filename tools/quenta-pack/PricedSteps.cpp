#include "PricedSteps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "CommonLength.h"
#include "RecentMatches.h"
#include "patch/InsertModel.h"
#include "patch/PatchFormat.h"
#include "patch/RangeCoder.h"

namespace {

// Prices are in sixteenths of a bit, computed in integers so the same files
// always give the same steps.
constexpr std::uint32_t kBit = 16;

// log2(v) in sixteenths, for v >= 1: the whole part, then four fraction
// bits by repeated squaring.
std::uint32_t Log2(std::uint64_t v) {
  std::uint32_t whole = 0;
  while (v >> (whole + 1) != 0) ++whole;
  std::uint64_t y = whole >= 16 ? v >> (whole - 16) : v << (16 - whole);  // 1.x in 16 fraction bits
  std::uint32_t fraction = 0;
  for (int i = 0; i < 4; ++i) {
    y = (y * y) >> 16;
    fraction <<= 1;
    if (y >= (std::uint64_t{2} << 16)) {
      y >>= 1;
      fraction |= 1;
    }
  }
  return whole * kBit + fraction;
}

// What a column of numbers costs: the number model codes a number's bit
// length by its statistics, then the bits below the leading one nearly as
// they are.
class NumberPrices {
 public:
  template <class Numbers>
  explicit NumberPrices(const Numbers& numbers) {
    std::array<std::uint64_t, range_coder::NumberModel::kLengths> counts{};
    for (const auto v : numbers) ++counts[range_coder::BitLength(static_cast<std::uint32_t>(v))];
    std::uint64_t total = 0;
    for (auto& c : counts) total += c = c * 4 + 1;  // never free, never unaffordable
    for (std::size_t length = 0; length < counts.size(); ++length)
      lengthPrice_[length] = Log2(total) - Log2(counts[length]) + (length >= 2 ? (length - 1) * kBit : 0);
  }
  std::uint32_t operator()(std::uint32_t v) const { return lengthPrice_[range_coder::BitLength(v)]; }

 private:
  std::array<std::uint32_t, range_coder::NumberModel::kLengths> lengthPrice_{};
};

// What a step costs beyond its bytes.
struct StepPrices {
  explicit StepPrices(const PatchSteps& guide)
      : add(guide.addCounts), insert(guide.insertCounts), move(Zigzags(guide.moves)) {}
  static std::vector<std::uint32_t> Zigzags(const std::vector<std::int64_t>& moves) {
    std::vector<std::uint32_t> out;
    out.reserve(moves.size());
    for (const std::int64_t m : moves) out.push_back(patch_format::Zigzag(m));
    return out;
  }
  std::uint32_t Move(std::int64_t move) const { return this->move(patch_format::Zigzag(move)); }
  // A match of `length` after `pending` inserted bytes, its move priced.
  std::uint32_t Match(std::uint32_t pending, std::uint32_t movePrice, std::int64_t length) const {
    return insert(pending) + movePrice + add(static_cast<std::uint32_t>(length));
  }
  NumberPrices add, insert, move;
};

// A place on the way through a stretch of the result: the cheapest way
// found to it, the last piece of that way (a match, or inserted bytes: a
// literal or a repeat), and where the base cursor then stands.
struct Node {
  std::uint32_t cost = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t length = 0;
  std::int64_t position = 0;  // the match's start in the base, -1 for inserted bytes
  std::int64_t cursor = 0;    // in the base, after the last match
  std::uint32_t pending = 0;  // inserted bytes since the last match
};

// A match found at a place: `length` bytes at `position` in the base, and
// what its move costs.
struct Candidate {
  std::int64_t position;
  std::int64_t length;
  std::uint32_t movePrice;
};

// The base's places grouped by their first bytes, each group in rising
// order, so the occurrences of a piece nearest the base cursor are found by
// a binary search: near matches move little, so they cost little.
class NearIndex {
 public:
  static constexpr std::size_t kGram = 4;

  explicit NearIndex(std::span<const std::uint8_t> base) : base_(base) {
    if (base.size() < kGram) return;
    const std::size_t count = base.size() - kGram + 1;
    starts_.assign(kGroups + 1, 0);
    for (std::size_t i = 0; i < count; ++i) ++starts_[Group(base.data() + i) + 1];
    for (std::size_t g = 0; g < kGroups; ++g) starts_[g + 1] += starts_[g];
    places_.resize(count);
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    for (std::size_t i = 0; i < count; ++i) places_[next[Group(base.data() + i)]++] = static_cast<std::uint32_t>(i);
  }

  // Calls `found(position)` for up to `most` places on either side of
  // `near` that begin like `query` (which has at least kGram bytes) may.
  template <class Found>
  void Around(const std::uint8_t* query, std::int64_t near, int most, Found found) const {
    if (places_.empty()) return;
    const std::size_t g = Group(query);
    const std::uint32_t* const first = places_.data() + starts_[g];
    const std::uint32_t* const last = places_.data() + starts_[g + 1];
    const std::uint32_t* const split =
        std::lower_bound(first, last, static_cast<std::uint32_t>(std::clamp<std::int64_t>(near, 0, 0xFFFFFFFF)));
    for (const std::uint32_t* p = split; p != last && p - split < most; ++p) found(std::int64_t{*p});
    for (const std::uint32_t* p = split; p != first && split - p < most;) found(std::int64_t{*--p});
  }

 private:
  static constexpr std::size_t kGroupBits = 20;
  static constexpr std::size_t kGroups = std::size_t{1} << kGroupBits;
  static std::size_t Group(const std::uint8_t* bytes) {
    std::uint32_t v;
    std::memcpy(&v, bytes, 4);
    return (v * 2654435761u) >> (32 - kGroupBits);
  }

  std::span<const std::uint8_t> base_;
  std::vector<std::uint32_t> starts_;
  std::vector<std::uint32_t> places_;
};

// Longer matches are taken at once, without weighing the ways around them.
constexpr std::int64_t kLongEnough = 128;
// The stretch weighed at a time, at most.
constexpr std::int64_t kStretch = 4096;
// How many places on either side of the cursor are tried for a near match.
constexpr int kNearMost = 8;
// Shorter matches cannot pay for a step.
constexpr std::int64_t kShortest = 3;

class Parser {
 public:
  Parser(const SuffixIndex& index, std::span<const std::uint8_t> base, std::span<const std::uint8_t> result,
         const PatchSteps& guide)
      : index_(index),
        base_(base),
        result_(result),
        prices_(guide),
        recent_(result, range_coder::kHistory, 32),
        near_(base) {
    steps_.add.reserve(result.size());
    nodes_.resize(kStretch + kLongEnough + 1);
    // Inserted bytes: their price from how often each byte value occurs in
    // the result.
    std::array<std::uint64_t, 256> counts{};
    for (const std::uint8_t b : result) ++counts[b];
    for (int b = 0; b < 256; ++b) literalPrice_[b] = Log2(result.size() + 256) - Log2(counts[b] + 1) + kLiteralExtra;
  }

  PatchSteps Run() {
    std::int64_t at = 0;
    const std::int64_t size = static_cast<std::int64_t>(result_.size());
    while (at < size) at = Stretch(at);
    steps_.Push(openAdd_, openInsert_, 0);
    return std::move(steps_);
  }

  // A literal costs a bit more than its share of the result's bytes (the
  // insert model predicts it from the byte before, but learns from few); a
  // repeat, besides its distance's and length's bits, its kind and the
  // numbers' lengths. Both measured on releases of a large text package.
  static constexpr std::uint32_t kLiteralExtra = kBit;
  static constexpr std::uint32_t kRepeatBase = 6 * kBit;

 private:
  std::int64_t Cursor() const { return addFrom_ + openAdd_; }

  // Weighs the ways through the result from `from` until they all meet (or
  // a long match comes), writes the cheapest as steps and returns where it ends.
  std::int64_t Stretch(std::int64_t from) {
    const std::int64_t size = static_cast<std::int64_t>(result_.size());
    const std::int64_t baseSize = static_cast<std::int64_t>(base_.size());
    nodes_[0] = Node{0, 0, 0, Cursor(), static_cast<std::uint32_t>(openInsert_)};
    std::int64_t reach = 0;  // the farthest node set
    for (std::int64_t j = 0;; ++j) {
      const std::int64_t at = from + j;
      if ((j == reach && j > 0) || at == size || j >= kStretch) {
        Take(from, j);
        return at;
      }
      const Node node = nodes_[j];
      Relax(j + 1, Node{node.cost + literalPrice_[result_[at]], 1, -1, node.cursor, node.pending + 1}, reach);
      // Inserted bytes that repeat result bytes before them: the insert
      // model codes them as a repeat.
      std::uint32_t distance = 0;
      const std::size_t repeat = recent_.Longest(static_cast<std::size_t>(at),
                                                 static_cast<std::size_t>(std::min(size - at, kLongEnough)), distance);
      if (repeat != 0) {
        for (std::uint32_t length = RecentMatches::kShortest; length <= repeat; ++length)
          Relax(j + length,
                Node{node.cost + kRepeatBase + Log2(distance) + Log2(length), length, -1, node.cursor,
                     node.pending + length},
                reach);
      }
      candidates_.clear();
      const std::int64_t left = size - at;
      const auto consider = [&](std::int64_t position, std::int64_t length) {
        if (length >= kShortest) candidates_.push_back({position, length, prices_.Move(position - node.cursor)});
      };
      const auto measure = [&](std::int64_t position) {
        if (position < 0 || position >= baseSize) return;
        const std::size_t most = static_cast<std::size_t>(std::min(left, baseSize - position));
        consider(position, static_cast<std::int64_t>(CommonLength(result_.data() + at, base_.data() + position, most)));
      };
      // The current alignment resumed: after an insertion, or after a
      // replacement of as many bytes.
      measure(node.cursor);
      if (node.pending != 0) measure(node.cursor + node.pending);
      if (left >= static_cast<std::int64_t>(NearIndex::kGram))
        near_.Around(result_.data() + at, node.cursor, kNearMost, measure);
      std::int64_t position = 0;
      const std::int64_t longest = index_.Longest(result_.data() + at, static_cast<std::size_t>(left), position);
      consider(position, longest);
      // Cheapest move first: a dearer one pays only for the lengths the
      // cheaper ones do not reach.
      std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
        return a.movePrice != b.movePrice ? a.movePrice < b.movePrice
               : a.length != b.length     ? a.length > b.length
                                          : a.position < b.position;
      });
      for (const Candidate& m : candidates_) {
        if (m.length >= kLongEnough) {
          Take(from, j);
          Match(m.position, m.length);
          return at + m.length;
        }
      }
      std::int64_t covered = kShortest - 1;
      for (const Candidate& m : candidates_) {
        for (std::int64_t length = covered + 1; length <= m.length; ++length)
          Relax(j + length,
                Node{node.cost + prices_.Match(node.pending, m.movePrice, length), static_cast<std::uint32_t>(length),
                     m.position, m.position + length, 0},
                reach);
        covered = std::max(covered, m.length);
      }
    }
  }

  void Relax(std::int64_t j, const Node& candidate, std::int64_t& reach) {
    if (j > reach) {
      for (std::int64_t k = reach + 1; k <= j; ++k) nodes_[k].cost = std::numeric_limits<std::uint32_t>::max();
      reach = j;
    }
    if (candidate.cost < nodes_[j].cost) nodes_[j] = candidate;
  }

  // Writes the cheapest way to node `j` of the stretch from `from`.
  void Take(std::int64_t from, std::int64_t j) {
    path_.clear();
    while (j > 0) {
      path_.push_back(j);
      j -= nodes_[j].length;
    }
    for (auto it = path_.rbegin(); it != path_.rend(); ++it) {
      const Node& node = nodes_[*it];
      if (node.position < 0) {
        const std::int64_t end = from + *it;
        steps_.insert.insert(steps_.insert.end(), result_.begin() + (end - node.length), result_.begin() + end);
        openInsert_ += node.length;
      } else {
        Match(node.position, node.length);
      }
    }
  }

  void Match(std::int64_t position, std::int64_t length) {
    steps_.add.insert(steps_.add.end(), static_cast<std::size_t>(length), 0);
    if (openInsert_ == 0 && position == Cursor()) {
      openAdd_ += length;
      return;
    }
    steps_.Push(openAdd_, openInsert_, position - Cursor());
    addFrom_ = position;
    openAdd_ = length;
    openInsert_ = 0;
  }

  const SuffixIndex& index_;
  std::span<const std::uint8_t> base_;
  std::span<const std::uint8_t> result_;
  StepPrices prices_;
  std::array<std::uint32_t, 256> literalPrice_{};
  RecentMatches recent_;
  NearIndex near_;
  std::vector<Node> nodes_;
  std::vector<Candidate> candidates_;
  std::vector<std::int64_t> path_;
  PatchSteps steps_;
  std::int64_t addFrom_ = 0;  // where the open step's add run starts in the base
  std::int64_t openAdd_ = 0;
  std::int64_t openInsert_ = 0;
};

}  // namespace

PatchSteps FindPricedSteps(const SuffixIndex& index, std::span<const std::uint8_t> base,
                           std::span<const std::uint8_t> result, const PatchSteps& guide) {
  return Parser(index, base, result, guide).Run();
}
