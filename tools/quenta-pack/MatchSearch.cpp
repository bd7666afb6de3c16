#include "MatchSearch.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// The longest match of the result from `at` to its end: `length` bytes at
// `position` in the base.
struct Answer {
  std::int64_t at = -1;
  std::int64_t length = 0;
  std::int64_t position = 0;
};

// A helper's answers in the order found, packed (a query a byte on where
// little matches is common, so there are many): each as varints of its
// distance from the last, its length, and its position's distance from
// where the last match would continue. Blocks are let go once read.
class AnswerLog {
 public:
  void Add(const Answer& a) {
    if (blocks_.empty() || blocks_.back().size() + 3 * kMostVarint > kBlock) {
      blocks_.emplace_back();
      blocks_.back().reserve(kBlock);
    }
    std::vector<std::uint8_t>& block = blocks_.back();
    Put(block, static_cast<std::uint64_t>(a.at - last_.at));
    Put(block, static_cast<std::uint64_t>(a.length));
    const std::int64_t jump = a.position - (last_.position + (a.at - last_.at));
    Put(block, static_cast<std::uint64_t>(jump) << 1 ^ static_cast<std::uint64_t>(jump >> 63));
    last_ = a;
  }

  // The next answer, or false when all are read.
  bool Next(Answer& a) {
    while (block_ < blocks_.size() && read_ == blocks_[block_].size()) {
      std::vector<std::uint8_t>().swap(blocks_[block_++]);
      read_ = 0;
    }
    if (block_ == blocks_.size()) return false;
    const std::vector<std::uint8_t>& block = blocks_[block_];
    const std::int64_t step = static_cast<std::int64_t>(Get(block));
    a.length = static_cast<std::int64_t>(Get(block));
    const std::uint64_t jump = Get(block);
    a.position = readLast_.position + step + static_cast<std::int64_t>(jump >> 1 ^ (~(jump & 1) + 1));
    a.at = readLast_.at + step;
    readLast_ = a;
    return true;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 20;
  static constexpr std::size_t kMostVarint = 10;
  static void Put(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (; v >= 0x80; v >>= 7) out.push_back(static_cast<std::uint8_t>(v | 0x80));
    out.push_back(static_cast<std::uint8_t>(v));
  }
  std::uint64_t Get(const std::vector<std::uint8_t>& in) {
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t b = in[read_++];
      v |= std::uint64_t{b & 0x7Fu} << shift;
      if (b < 0x80) return v;
    }
  }

  std::vector<std::vector<std::uint8_t>> blocks_;
  Answer last_{0, 0, 0};
  Answer readLast_{0, 0, 0};
  std::size_t block_ = 0;
  std::size_t read_ = 0;
};

// Where a walk gets its matches: the index, and the answers helpers found
// ahead of it. Each query runs from its place to the result's end, so an
// answer is the same whoever searched it.
class Matches {
 public:
  Matches(const SuffixIndex& index, std::span<const std::uint8_t> result) : index_(index), result_(result) {}

  // A helper's walk: every answer is kept in `answers`.
  void KeepIn(AnswerLog& answers) { keep_ = &answers; }

  // A part of the result from `from` on that a helper searches; `ready`
  // waits for it and returns its answers. Parts come in order.
  struct Part {
    std::int64_t from;
    std::function<AnswerLog&()> ready;
  };
  void Consult(std::vector<Part> parts) { parts_ = std::move(parts); }

  std::int64_t Longest(std::int64_t at, std::int64_t& position) {
    if (Known(at)) {
      position = answer_.position;
      return answer_.length;
    }
    const std::int64_t length =
        index_.Longest(result_.data() + at, result_.size() - static_cast<std::size_t>(at), position);
    if (keep_ != nullptr) keep_->Add({at, length, position});
    return length;
  }

 private:
  // Whether a helper searched at `at` (its answer then in `answer_`);
  // queries come in rising order, as the answers do.
  bool Known(std::int64_t at) {
    while (next_ < parts_.size() && at >= parts_[next_].from) {
      answers_ = &parts_[next_++].ready();
      answer_ = {};
    }
    if (answers_ == nullptr) return false;
    while (answer_.at < at)
      if (!answers_->Next(answer_)) {
        answers_ = nullptr;
        return false;
      }
    return answer_.at == at;
  }

  const SuffixIndex& index_;
  std::span<const std::uint8_t> result_;
  AnswerLog* keep_ = nullptr;
  std::vector<Part> parts_;
  std::size_t next_ = 0;
  AnswerLog* answers_ = nullptr;
  Answer answer_;
};

// Walks the result from `from` until `to`, beginning aligned with the same
// place in the base (as the full walk does at 0). With `steps` null it only searches: a helper's walk,
// whose choices match the full walk's once both stand in the same alignment,
// since the choice of matches depends on nothing else.
void Walk(Matches& matches, std::span<const std::uint8_t> base, std::span<const std::uint8_t> result,
          std::int64_t from, std::int64_t to, std::int64_t slack, PatchSteps* steps) {
  const std::int64_t baseSize = static_cast<std::int64_t>(base.size());
  const auto baseAt = [&](std::int64_t i) { return i >= 0 && i < baseSize; };

  std::int64_t scan = from, matchLength = 0, matchPosition = 0;
  std::int64_t lastScan = from, lastPosition = std::min(from, baseSize), lastOffset = lastPosition - from;
  while (scan < to) {
    // Look for a match that beats simply continuing the previous alignment.
    std::int64_t alignedScore = 0;
    std::int64_t scored = scan += matchLength;
    for (; scan < to; ++scan) {
      matchLength = matches.Longest(scan, matchPosition);
      for (; scored < scan + matchLength; ++scored)
        if (baseAt(scored + lastOffset) && base[scored + lastOffset] == result[scored]) ++alignedScore;
      if ((matchLength == alignedScore && matchLength != 0) || matchLength > alignedScore + slack) break;
      if (baseAt(scan + lastOffset) && base[scan + lastOffset] == result[scan]) --alignedScore;
    }
    if (matchLength == alignedScore && scan != to) continue;
    if (steps == nullptr) {
      lastOffset = matchPosition - scan;
      continue;
    }

    // Extend the previous alignment forwards and the new match backwards as
    // long as at least half the bytes agree.
    std::int64_t forward = 0;
    for (std::int64_t i = 0, same = 0, best = 0; lastScan + i < scan && lastPosition + i < baseSize;) {
      if (base[lastPosition + i] == result[lastScan + i]) ++same;
      ++i;
      if (same * 2 - i > best * 2 - forward) best = same, forward = i;
    }
    std::int64_t backward = 0;
    if (scan < to) {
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
      steps->add.push_back(static_cast<std::uint8_t>(result[lastScan + i] - base[lastPosition + i]));
    const std::int64_t insertFrom = lastScan + forward, insertTo = scan - backward;
    steps->insert.insert(steps->insert.end(), result.begin() + insertFrom, result.begin() + insertTo);
    const std::int64_t move = (matchPosition - backward) - (lastPosition + forward);
    steps->Push(forward, insertTo - insertFrom, move);

    lastScan = scan - backward;
    lastPosition = matchPosition - backward;
    lastOffset = matchPosition - scan;
  }
}

// A helper searching one part of the result ahead of the full walk, on a
// thread of its own. A helper that fails leaves fewer answers: the full
// walk then searches those places itself.
class Helper {
 public:
  Helper(const SuffixIndex& index, std::span<const std::uint8_t> base, std::span<const std::uint8_t> result,
         std::int64_t from, std::int64_t to, std::int64_t slack)
      : thread_([=, &index, this] {
          try {
            Matches matches(index, result);
            matches.KeepIn(answers_);
            Walk(matches, base, result, from, to, slack, nullptr);
          } catch (const std::exception&) {
            // Its answers so far stay good.
          }
        }) {}
  ~Helper() {
    if (thread_.joinable()) thread_.join();
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  AnswerLog& Answers() {
    if (thread_.joinable()) thread_.join();
    return answers_;
  }

 private:
  AnswerLog answers_;
  std::thread thread_;
};

}  // namespace

PatchSteps FindSteps(const SuffixIndex& index, std::span<const std::uint8_t> base,
                     std::span<const std::uint8_t> result, std::int64_t slack, const WalkSharing& sharing) {
  const std::int64_t size = static_cast<std::int64_t>(result.size());
  const unsigned threads = sharing.threads != 0 ? sharing.threads : std::max(1u, std::thread::hardware_concurrency());
  const std::int64_t parts = result.size() > sharing.sharedAbove ? threads : 1;
  // Each helper searches one part ahead; the full walk, after its own first
  // part, mostly finds its answers there.
  std::vector<std::unique_ptr<Helper>> helpers;
  std::vector<Matches::Part> consulted;
  for (std::int64_t part = 1; part < parts; ++part) {
    const std::int64_t from = size / parts * part, to = part + 1 == parts ? size : size / parts * (part + 1);
    try {
      helpers.push_back(std::make_unique<Helper>(index, base, result, from, to, slack));
    } catch (const std::system_error&) {
      break;  // no thread: the full walk searches the rest itself
    }
    Helper& helper = *helpers.back();
    consulted.push_back({from, [&helper]() -> AnswerLog& { return helper.Answers(); }});
  }
  Matches matches(index, result);
  matches.Consult(std::move(consulted));
  PatchSteps steps;
  // Neither stream outgrows the result; reserved, their pages are taken as
  // written, and no doubling copy comes on top of a large file's bytes.
  steps.add.reserve(result.size());
  steps.insert.reserve(result.size());
  Walk(matches, base, result, 0, size, slack, &steps);
  return steps;
}
