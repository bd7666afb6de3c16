#pragma once
// The insert bytes coded with the result written so far: each run of
// inserted bytes as literals, each predicted from the result byte before
// it, and repeats of result bytes already written (taken from the base or
// inserted alike) up to kHistory bytes back. New text repeats itself: a
// table of new options, a new name used again; the base rarely holds it.
// The model codes through a coder's Mixed(p, bit) (MixedModels.h), so one
// function serves the packer and the Updater.
#include <cstdint>

#include "patch/RangeCoder.h"

namespace range_coder {

// How far back a repeat may reach: the Updater keeps that much of the
// result at hand.
constexpr std::uint32_t kHistory = 1u << 20;
constexpr std::uint32_t kShortestRepeat = 4;

class InsertModel {
 public:
  InsertModel() {
    Fill(&kind_[0][0], sizeof kind_ / 2);
    Fill(same_, sizeof same_ / 2);
    distance_.Fill();
    length_.Fill();
  }

  // Whether the next piece of a run is a repeat (1) or a literal (0); `first`:
  // the run's first piece.
  template <class Coder>
  int Kind(Coder& coder, bool first, int repeat) {
    repeat = AdaptiveBit(coder, kind_[first ? 1 : 0][lastKind_], repeat);
    lastKind_ = repeat;
    return repeat;
  }

  // A literal, predicted from the result byte before it.
  template <class Coder>
  std::uint8_t Literal(Coder& coder, std::uint8_t previous, std::uint8_t value) {
    std::uint16_t* const tree = literal_.Row(previous);
    std::uint32_t node = 1;
    for (int i = 7; i >= 0; --i)
      node = node * 2 + static_cast<std::uint32_t>(AdaptiveBit(coder, tree[node], (value >> i) & 1));
    return static_cast<std::uint8_t>(node);
  }

  // A repeat's distance back (1 and more): the last repeat's distance costs
  // about a bit.
  template <class Coder>
  std::uint32_t Distance(Coder& coder, std::uint32_t value) {
    const int same = AdaptiveBit(coder, same_[lastKind_ == 1 && lastWasSame_ ? 1 : 0], value == lastDistance_);
    lastWasSame_ = same != 0;
    if (same == 0) lastDistance_ = distance_.Code(coder, value - 1) + 1;
    return lastDistance_;
  }

  // A repeat's length (kShortestRepeat and more).
  template <class Coder>
  std::uint32_t Length(Coder& coder, std::uint32_t value) {
    return length_.Code(coder, value - kShortestRepeat) + kShortestRepeat;
  }

 private:
  static constexpr std::uint16_t kHalf = 1u << 15;
  static void Fill(std::uint16_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) p[i] = kHalf;
  }

  // A number below 1 << 31: its bit length, then up to four bits under the
  // leading one by statistics, the rest as they are.
  struct Numbers {
    std::uint16_t length[64];
    std::uint16_t top[32][16];
    void Fill() {
      InsertModel::Fill(length, 64);
      InsertModel::Fill(&top[0][0], 32 * 16);
    }
    template <class Coder>
    std::uint32_t Code(Coder& coder, std::uint32_t value) {
      std::uint32_t bits = 0;
      while (bits < 31 && value >> bits != 0) ++bits;
      std::uint32_t node = 1;
      for (int i = 4; i >= 0; --i)
        node = node * 2 + static_cast<std::uint32_t>(AdaptiveBit(coder, length[node], (bits >> i) & 1));
      bits = node - 32;  // 0..31
      if (bits < 2) return bits;
      const std::uint32_t below = bits - 1;
      const std::uint32_t topBits = below < 4 ? below : 4;
      node = 1;
      for (std::uint32_t i = topBits; i-- > 0;)
        node = node * 2 + static_cast<std::uint32_t>(
            AdaptiveBit(coder, top[bits][node], (value >> (below - topBits + i)) & 1));
      std::uint32_t out = node;  // the leading one and the top bits
      for (std::uint32_t i = below - topBits; i-- > 0;)
        out = out << 1 | static_cast<std::uint32_t>(coder.Mixed(kHalf, (value >> i) & 1));
      return out;
    }
  };

  ProbabilityRows literal_{256};
  std::uint16_t kind_[2][2];
  std::uint16_t same_[2];
  Numbers distance_;
  Numbers length_;
  int lastKind_ = 0;
  bool lastWasSame_ = false;
  std::uint32_t lastDistance_ = 0;
};

}  // namespace range_coder
