#pragma once
// Models that mix several predictions of each bit (logistic mixing, in
// integers only, so the packer and the Updater compute the same bits on any
// compiler). Each model codes through a coder's Mixed(p, bit): the encoder
// codes `bit` with the probability p of a 0 (16 bits) and returns it, the
// decoder ignores `bit` and returns the bit it reads; so one function serves
// both directions and they cannot drift apart.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "patch/RangeCoder.h"

namespace range_coder {

// Probabilities of a 0 in 16 bits that adapt by an eighth: quick to follow
// the patches' changing statistics; the mixer weighs how far to trust them.
inline void Adapt(std::uint16_t& p, int bit) {
  if (bit != 0) {
    p = static_cast<std::uint16_t>(p - (p >> 3));
  } else {
    p = static_cast<std::uint16_t>(p + ((65536u - p) >> 3));
  }
}

// A probability in 12 bits from its stretch ln(p/(1-p)) in 8 fractional
// bits, by straight lines between 33 points.
inline int Squash(int d) {
  static constexpr int kPoints[33] = {1,    2,    4,    6,    10,   17,   27,   45,   74,   120,  194,
                                      311,  488,  747,  1102, 1546, 2048, 2550, 2994, 3349, 3608, 3785,
                                      3902, 3976, 4022, 4051, 4069, 4079, 4086, 4090, 4092, 4094, 4095};
  if (d > 2047) return 4095;
  if (d < -2047) return 1;
  const int w = d & 127;
  const int i = (d >> 7) + 16;
  return (kPoints[i] * (128 - w) + kPoints[i + 1] * w + 64) >> 7;
}

// Stretch as the inverse of Squash, for each probability in 12 bits, and
// Squash for each stretch, looked up rather than computed in the hot loop.
class StretchTable {
 public:
  StretchTable() {
    int next = 0;
    for (int d = -2047; d <= 2047; ++d) {
      const int p = Squash(d);
      squashed_[d + 2047] = static_cast<std::int16_t>(p);
      for (; next <= p && next < 4096; ++next) values_[next] = static_cast<std::int16_t>(d);
    }
    for (; next < 4096; ++next) values_[next] = 2047;
  }
  // One table for every model: it never changes once made.
  static const StretchTable& Shared() {
    static const StretchTable table;
    return table;
  }
  int operator()(std::uint16_t p) const { return values_[p >> 4]; }
  // Squash(d) for d in -2047..2047.
  int Squashed(int d) const { return squashed_[d + 2047]; }

 private:
  std::int16_t values_[4096];
  std::int16_t squashed_[4095];
};

// Mixes kInputs probabilities with weights learnt for each of kSets sets.
template <int kInputs, int kSets>
class Mixer {
 public:
  Mixer() {
    for (auto& w : weights_) w = 4915;  // 0.3 in 14 fractional bits
  }

  // The mixed probability of a 0 in 16 bits. A weight stays within 16 and a
  // stretch within 2047, so the sum fits 32 bits even in a 32-bit process.
  std::uint32_t Mix(const StretchTable& stretch, int set, std::uint16_t* const* inputs) {
    weightsInUse_ = weights_ + set * kInputs;
    std::int32_t dot = 0;
    for (int i = 0; i < kInputs; ++i) {
      stretched_[i] = stretch(*inputs[i]);
      dot += weightsInUse_[i] * stretched_[i];
    }
    const std::int32_t d = dot >> 14;
    mixed_ = stretch.Squashed(d > 2047 ? 2047 : d < -2047 ? -2047 : d);
    return static_cast<std::uint32_t>(mixed_) << 4;
  }

  void Learn(int bit) {
    const int error = (bit == 0 ? 4096 : 0) - mixed_;
    for (int i = 0; i < kInputs; ++i) {
      std::int32_t& w = weightsInUse_[i];
      w += (stretched_[i] * error * 5) >> 15;
      if (w > kMostWeight) w = kMostWeight;
      if (w < -kMostWeight) w = -kMostWeight;
    }
  }

 private:
  static_assert(kInputs <= 3, "the sum of weighted stretches must fit 32 bits");
  static constexpr std::int32_t kMostWeight = 16 << 14;
  std::int32_t weights_[kInputs * kSets];
  std::int32_t* weightsInUse_ = weights_;
  int stretched_[kInputs] = {};
  int mixed_ = 2048;
};

template <class Coder>
int MixedBit(Coder& coder, const StretchTable& stretch, auto& mixer, int set, std::uint16_t* const* inputs,
             int inputCount, int bit) {
  bit = coder.Mixed(mixer.Mix(stretch, set, inputs), bit);
  mixer.Learn(bit);
  for (int i = 0; i < inputCount; ++i) Adapt(*inputs[i], bit);
  return bit;
}

// A run of zeros' length below 1 << 32: its bit length (a tree for each bit
// length of the run before), up to four bits under the leading one (a tree
// for each length), the rest bit by bit (a probability for each length and
// place). Probabilities adapt by a sixteenth.
class RunLengths {
 public:
  RunLengths() {
    std::uint16_t* const all[] = {&short_[0][0], long_, &top_[0][0], &rest_[0][0]};
    const std::size_t sizes[] = {sizeof short_ / 2, sizeof long_ / 2, sizeof top_ / 2, sizeof rest_ / 2};
    for (int t = 0; t < 4; ++t)
      for (std::size_t i = 0; i < sizes[t]; ++i) all[t][i] = 1u << 15;
  }

  template <class Coder>
  std::uint32_t Code(Coder& coder, std::uint32_t value) {
    std::uint32_t length = 0;
    while (length < 32 && value >> length != 0) ++length;
    // Lengths up to 6 in three bits, longer ones in five more.
    std::uint32_t node = 1;
    const std::uint32_t shortLength = length < 7 ? length : 7;
    for (int i = 2; i >= 0; --i)
      node = node * 2 + static_cast<std::uint32_t>(AdaptiveBit(coder, short_[previous_][node], (shortLength >> i) & 1));
    previous_ = node - 8;
    if (previous_ == 7) {
      node = 1;
      for (int i = 4; i >= 0; --i)
        node = node * 2 + static_cast<std::uint32_t>(AdaptiveBit(coder, long_[node], ((length - 7) >> i) & 1));
      length = node - 32 + 7;
      if (length > 32) return kBroken;
    } else {
      length = previous_;
    }
    if (length < 2) return length;
    const std::uint32_t below = length - 1;
    const std::uint32_t topBits = below < 4 ? below : 4;
    node = 1;
    for (std::uint32_t i = topBits; i-- > 0;)
      node = node * 2 + static_cast<std::uint32_t>(
          AdaptiveBit(coder, top_[length][node], (value >> (below - topBits + i)) & 1));
    std::uint32_t out = node;  // the leading one and the top bits
    for (std::uint32_t i = below - topBits; i-- > 0;)
      out = out << 1 | static_cast<std::uint32_t>(AdaptiveBit(coder, rest_[length][i], (value >> i) & 1));
    return out;
  }

  // What Code returns for a bit length no 32-bit number has.
  static constexpr std::uint32_t kBroken = 0xFFFFFFFFu;

 private:
  std::uint16_t short_[8][8];
  std::uint16_t long_[32];
  std::uint16_t top_[33][16];
  std::uint16_t rest_[33][32];
  std::uint32_t previous_ = 0;
};

// The add bytes, each with the base byte it is added to, as runs of zeros
// and runs of non-zero bytes, so that the Updater skips the zeros without
// decoding a byte and only the bytes that change cost time. The stream
// starts with a set of base bytes, the marks: a position whose base byte
// before it is a mark is a likely start of a change (the call instruction
// before a moved address). Then runs of zeros and of non-zero bytes take
// turns, from a run of zeros (maybe empty). A run of zeros is a kind bit and
// a length: the marked positions it passes (it ends before a marked
// position), or its bytes; after a non-zero run it counts from the byte
// after the first zero. A non-zero run is one of the last four short runs
// (a moved address mostly differs like one before it), or a new one: its
// length, then its bytes, each mixing predictions from its place in the run
// with the byte at that place in the run before or with the byte before it,
// and from the base byte before the run.
class AddModel {
 public:
  static constexpr int kPlaces = 4;  // the last place stands for all after it
  static constexpr int kRecent = 4;  // runs remembered
  static constexpr std::uint32_t kShortRun = 8;  // the longest run remembered

  AddModel() {
    for (auto& rows : which_)
      for (auto& row : rows) std::fill(std::begin(row), std::end(row), std::uint16_t{1u << 15});
    for (auto& row : shortLengths_) std::fill(std::begin(row), std::end(row), std::uint16_t{1u << 15});
  }

  // The marks an encoder codes (before the first Code).
  void Mark(const bool (&marks)[256]) { std::copy(marks, marks + 256, marks_); }

  // Codes the next `size` add bytes over their base bytes in `bytes`, of the
  // `left` the stream still holds: an encoder codes `add`, all the stream's
  // add bytes in one call; a decoder is given a null `add` and adds the
  // bytes it reads to `bytes`. False when the stream holds fewer bytes, or
  // (decoding) gives a run past its end or a non-zero byte of 0.
  template <class Coder>
  bool Code(Coder& coder, std::uint8_t* bytes, const std::uint8_t* add, std::size_t size, std::uint32_t& left) {
    if (size > left) return false;
    if (size != 0 && next_ == kMarks) CodeMarks(coder);
    std::size_t i = 0;
    while (i < size) {
      if (skip_ != kNone) {
        const std::size_t from = i;
        if (skip_ == kBytes) {
          const std::size_t skip = std::min<std::size_t>(zeros_, size - i);
          i += skip;
          zeros_ -= static_cast<std::uint32_t>(skip);
          if (zeros_ == 0) skip_ = kNone;
        } else {
          // Past `zeros_` more marked positions, to the next one; eight
          // bytes at a time while they hold no more than that.
          std::uint8_t before = i != 0 ? bytes[i - 1] : base1_;
          while (size - i > 8) {
            const std::uint8_t* const p = bytes + i;
            const std::uint32_t marked = marks_[before] + marks_[p[0]] + marks_[p[1]] + marks_[p[2]] + marks_[p[3]] +
                                         marks_[p[4]] + marks_[p[5]] + marks_[p[6]];
            if (marked > zeros_) break;
            zeros_ -= marked;
            before = p[7];
            i += 8;
          }
          for (; i < size; before = bytes[i++]) {
            if (!marks_[before]) continue;
            if (zeros_ == 0) {
              skip_ = kNone;
              break;
            }
            --zeros_;
          }
        }
        left -= static_cast<std::uint32_t>(i - from);
        if (i != from) base1_ = bytes[i - 1];  // zeros leave their base bytes as they are
        if (skip_ == kMarked && left == 0) return false;  // no marked position before the end
        continue;
      }
      if (pending_ != 0) {
        const std::size_t n = std::min<std::size_t>(pending_, size - i);
        for (std::size_t k = 0; k < n; ++k, ++i) {
          const std::uint8_t value =
              recent_ >= 0 ? runs_[recent_][runAt_] : Literal(coder, add != nullptr ? add[i] : 0);
          if (value == 0) return false;
          if (runAt_ < kShortRun) made_[runAt_] = value;
          lastAt_[runAt_ < kPlaces ? runAt_ : kPlaces - 1] = value;
          last_ = value;
          ++runAt_;
          base1_ = bytes[i];
          if (add == nullptr) bytes[i] = static_cast<std::uint8_t>(bytes[i] + value);
        }
        left -= static_cast<std::uint32_t>(n);
        pending_ -= static_cast<std::uint32_t>(n);
        if (pending_ == 0) EndRun();
        continue;
      }
      if (next_ == kRun) {
        if (!StartRun(coder, add != nullptr ? add + i : nullptr, size - i, left)) return false;
        continue;
      }
      if (next_ == kGap) {
        // This byte is 0: the run of zeros goes on from the next.
        base1_ = bytes[i];
        ++i;
        --left;
      }
      next_ = kRun;
      if (left != 0 && !Zeros(coder, bytes, add, i, size, left)) return false;
    }
    return true;
  }

 private:
  enum Next { kMarks, kFirst, kGap, kRun };
  enum Skip { kNone, kBytes, kMarked };

  template <class Coder>
  void CodeMarks(Coder& coder) {
    bool any = false;
    for (const bool m : marks_) any = any || m;
    if (coder.Mixed(1u << 15, any) != 0)
      for (bool& m : marks_) m = coder.Mixed(1u << 15, m) != 0;
    next_ = kFirst;
  }

  // The run of zeros from `from` (whose base byte before it is base1_): its
  // kind and length; an encoder finds them in add[from, size).
  template <class Coder>
  bool Zeros(Coder& coder, const std::uint8_t* bytes, const std::uint8_t* add, std::size_t from, std::size_t size,
             std::uint32_t left) {
    std::uint32_t marked = 0, length = 0;
    int byMarks = 0;
    if (add != nullptr) {
      std::size_t end = from;
      std::uint8_t before = base1_;
      for (; end < size && add[end] == 0; before = bytes[end++]) marked += marks_[before];
      length = static_cast<std::uint32_t>(end - from);
      byMarks = end < size && marks_[before];
    }
    byMarks = AdaptiveBit(coder, kind_[lastKind_], byMarks);
    lastKind_ = byMarks;
    if (byMarks != 0) {
      zeros_ = byMarked_.Code(coder, marked);
      if (zeros_ == RunLengths::kBroken) return false;
      skip_ = kMarked;
      return true;
    }
    zeros_ = byBytes_.Code(coder, length);
    if (zeros_ == RunLengths::kBroken || zeros_ > left) return false;
    skip_ = zeros_ != 0 ? kBytes : kNone;
    return true;
  }

  // A run of non-zero bytes: which of the recent runs it repeats, if any,
  // else its length; an encoder finds it at the start of add[0, size).
  template <class Coder>
  bool StartRun(Coder& coder, const std::uint8_t* add, std::size_t size, std::uint32_t left) {
    std::uint32_t length = 0, which = kRecent;
    if (add != nullptr) {
      while (length < size && add[length] != 0) ++length;
      for (std::uint32_t r = 0; r < kRecent && which == kRecent; ++r)
        if (lengths_[r] == length && std::equal(add, add + length, runs_[r])) which = r;
    }
    // By the base byte before the run, and whether the run before was the
    // last one again, another recent one or new.
    std::uint16_t* const tree = which_[lastWhich_][base1_];
    std::uint32_t node = 1;
    for (int i = 2; i >= 0; --i)
      node = node * 2 + static_cast<std::uint32_t>(AdaptiveBit(coder, tree[node], (which >> i) & 1));
    which = node - 8;
    if (which > kRecent) return false;
    lastWhich_ = which != 0 ? (which < kRecent ? 1 : 2) : 0;
    if (which < kRecent) {
      length = lengths_[which];
      if (length == 0) return false;
      // To the front.
      std::uint8_t run[kShortRun];
      std::copy(runs_[which], runs_[which] + kShortRun, run);
      for (std::uint32_t r = which; r > 0; --r) {
        std::copy(runs_[r - 1], runs_[r - 1] + kShortRun, runs_[r]);
        lengths_[r] = lengths_[r - 1];
      }
      std::copy(run, run + kShortRun, runs_[0]);
      lengths_[0] = length;
      recent_ = 0;
    } else {
      std::uint16_t* const shortTree = shortLengths_[base1_];
      const std::uint32_t shortLength = length < 4 ? length - 1 : 3;
      node = 1;
      for (int i = 1; i >= 0; --i)
        node = node * 2 + static_cast<std::uint32_t>(AdaptiveBit(coder, shortTree[node], (shortLength >> i) & 1));
      if (node - 4 == 3) {
        const std::uint32_t more = longLengths_.Code(coder, add != nullptr ? length - 4 : 0);
        if (more == RunLengths::kBroken || more > 0xFFFFFFFFu - 4) return false;
        length = more + 4;
      } else {
        length = node - 4 + 1;
      }
      recent_ = -1;
    }
    if (length > left) return false;
    pending_ = length;
    runAt_ = 0;
    runBase_ = base1_;
    return true;
  }

  // A short new run joins the recent ones at the front.
  void EndRun() {
    if (recent_ < 0 && runAt_ <= kShortRun) {
      for (int r = kRecent - 1; r > 0; --r) {
        std::copy(runs_[r - 1], runs_[r - 1] + kShortRun, runs_[r]);
        lengths_[r] = lengths_[r - 1];
      }
      std::copy(made_, made_ + kShortRun, runs_[0]);
      lengths_[0] = runAt_;
    }
    next_ = kGap;
  }

  template <class Coder>
  std::uint8_t Literal(Coder& coder, std::uint8_t add) {
    const std::uint32_t place = runAt_ < kPlaces ? runAt_ : kPlaces - 1;
    std::uint16_t* const byPlace = literalByPlace_.Row(place << 8 | lastAt_[place]);
    std::uint16_t* const byLast = literalByLast_.Row(place << 8 | (runAt_ != 0 ? last_ : 0u));
    std::uint16_t* const byBase = literalByBase_.Row(runBase_);
    std::uint32_t node = 1;
    for (int i = 7; i >= 0; --i) {
      std::uint16_t* const inputs[3] = {byPlace + node, byLast + node, byBase + node};
      const int bit = MixedBit(coder, stretch_, literalMixer_, static_cast<int>(place * 8 + 7 - i), inputs, 3,
                               (add >> i) & 1);
      node = node * 2 + static_cast<std::uint32_t>(bit);
    }
    return static_cast<std::uint8_t>(node);
  }

  const StretchTable& stretch_ = StretchTable::Shared();
  Mixer<3, kPlaces * 8> literalMixer_;
  ProbabilityRows literalByPlace_{kPlaces * 256}, literalByLast_{kPlaces * 256}, literalByBase_{256};
  RunLengths byBytes_, byMarked_, longLengths_;
  std::uint16_t kind_[2] = {1u << 15, 1u << 15};
  std::uint16_t which_[3][256][8];
  int lastWhich_ = 0;
  std::uint16_t shortLengths_[256][4];
  int lastKind_ = 0;
  bool marks_[256] = {};
  Next next_ = kMarks;
  Skip skip_ = kNone;
  std::uint32_t zeros_ = 0;  // bytes, or marked positions, still to pass
  std::uint32_t pending_ = 0;  // bytes of the non-zero run still to add
  std::uint32_t runAt_ = 0;  // the place in that run
  int recent_ = -1;  // the recent run it repeats, or -1 for a new one
  std::uint8_t runs_[kRecent][kShortRun] = {};
  std::uint32_t lengths_[kRecent] = {};  // 0: none yet
  std::uint8_t made_[kShortRun] = {};
  std::uint32_t last_ = 0;
  std::uint8_t lastAt_[kPlaces] = {};
  std::uint8_t runBase_ = 0;
  std::uint8_t base1_ = 0;  // the base byte before the next add byte

};

}  // namespace range_coder
