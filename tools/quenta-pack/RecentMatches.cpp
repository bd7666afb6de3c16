/*
 * Finds earlier repeats through hash chains of four-byte prefixes: head_ holds the latest place
 * plus one for each hash, and previous_ links each place to the earlier place with the same hash.
 * Longest enters every place before its query, so queries must move forward. Length only compares
 * bytes at a distance already known.
 */
#include "RecentMatches.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "CommonLength.h"

namespace {

constexpr int kHashBits = 17;

}  // namespace

RecentMatches::RecentMatches(std::span<const std::uint8_t> bytes, std::uint32_t window, int depth)
    : bytes_(bytes),
      window_(std::bit_ceil(window)),
      depth_(depth),
      head_(std::size_t{1} << kHashBits, 0),
      // A file shorter than the window needs a place for each of its bytes only.
      previous_(std::min<std::size_t>(window_, std::bit_ceil(std::max<std::size_t>(bytes.size(), 1))), 0),
      mask_(static_cast<std::uint32_t>(previous_.size() - 1)) {}

std::uint32_t RecentMatches::Hash(std::size_t at) const {
  std::uint32_t v;
  std::memcpy(&v, bytes_.data() + at, 4);
  // The top kHashBits bits of the product pick one of the heads.
  return (v * 2654435761u) >> (32 - kHashBits);
}

void RecentMatches::Enter(std::size_t upTo) {
  const std::size_t last = bytes_.size() >= kShortest ? bytes_.size() - kShortest + 1 : 0;
  // Places more than a window back are never reached again.
  if (upTo > entered_ + window_) entered_ = upTo - window_;
  // The last kShortest-1 places are never entered, because Hash reads four bytes.
  for (upTo = std::min(upTo, last); entered_ < upTo; ++entered_) {
    const std::uint32_t h = Hash(entered_);
    previous_[entered_ & mask_] = head_[h];
    head_[h] = static_cast<std::uint32_t>(entered_ + 1);
  }
}

std::size_t RecentMatches::Longest(std::size_t at, std::size_t most, std::uint32_t& distance) {
  Enter(at);
  distance = 0;
  if (most < kShortest || at + kShortest > bytes_.size()) return 0;
  // Starting one below kShortest keeps only matches of at least kShortest bytes.
  std::size_t best = kShortest - 1;
  std::uint32_t candidate = head_[Hash(at)];
  for (int tried = 0; candidate != 0 && tried < depth_; ++tried) {
    const std::size_t place = candidate - 1;
    candidate = previous_[place & mask_];
    if (place >= at) continue;  // a look ahead entered it
    // Past the window, a slot of previous_ may already hold a newer place's link, so the chain
    // stops here.
    if (at - place > window_) break;
    // Comparing the byte at the current best length first skips candidates that cannot beat it.
    if (bytes_[place + best] == bytes_[at + best]) {
      const std::size_t length = CommonLength(bytes_.data() + place, bytes_.data() + at, most);
      if (length > best) {
        best = length;
        distance = static_cast<std::uint32_t>(at - place);
        if (length == most) break;
      }
    }
  }
  return distance != 0 ? best : 0;
}

std::size_t RecentMatches::Length(std::size_t at, std::uint32_t distance, std::size_t most) const {
  if (distance == 0 || distance > at) return 0;
  return CommonLength(bytes_.data() + at - distance, bytes_.data() + at, most);
}
