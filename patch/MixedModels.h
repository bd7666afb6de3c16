#pragma once
// Models that mix several predictions of each bit (logistic mixing, in
// integers only, so the packer and the Updater compute the same bits on any
// compiler). Each model codes through a coder's Mixed(p, bit): the encoder
// codes `bit` with the probability p of a 0 (16 bits) and returns it, the
// decoder ignores `bit` and returns the bit it reads; so one function serves
// both directions and they cannot drift apart.
#include <cstdint>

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

// The add bytes, each with the base byte it is added to. Whether a byte is
// 0 is predicted from the bytes before it being 0 with the base byte before
// it, or with its own base byte, and from the two base bytes before it (the
// instruction whose address moved); a byte that is not 0, bit by bit, from
// its place in its run with the byte at that place in the run before (a
// moved address differs like the one before it) or with the byte before it,
// and from the base byte before it.
class AddModel {
 public:
  static constexpr int kPlaces = 4;  // the last place stands for all after it

  // The add byte for `base`: `add` coded and returned by an encoder, read and
  // returned by a decoder.
  template <class Coder>
  std::uint8_t Code(Coder& coder, std::uint8_t base, std::uint8_t add) {
    const std::uint32_t history = history_ & 15u;
    std::uint16_t* const zero[3] = {&zeroByPrevious_.Row(history)[base1_], &zeroByOwn_.Row(history)[base],
                                    &zeroByTwo_.Row(base2_)[base1_]};
    const int nonZero = MixedBit(coder, stretch_, zeroMixer_, static_cast<int>(history), zero, 3, add != 0);
    std::uint32_t value = 0;
    if (nonZero != 0) {
      const std::uint32_t place = run_ < kPlaces ? run_ : kPlaces - 1;
      std::uint16_t* const byPlace = literalByPlace_.Row(place << 8 | lastAt_[place]);
      std::uint16_t* const byLast = literalByLast_.Row(place << 8 | (run_ != 0 ? last_ : 0u));
      std::uint16_t* const byBase = literalByBase_.Row(base1_);
      std::uint32_t node = 1;
      for (int i = 7; i >= 0; --i) {
        std::uint16_t* const inputs[3] = {byPlace + node, byLast + node, byBase + node};
        const int bit = MixedBit(coder, stretch_, literalMixer_, static_cast<int>(place * 8 + 7 - i), inputs, 3,
                                 (add >> i) & 1);
        node = node * 2 + static_cast<std::uint32_t>(bit);
      }
      value = node & 0xFF;
      lastAt_[place] = static_cast<std::uint8_t>(value);
      last_ = value;
      ++run_;
    } else {
      run_ = 0;
    }
    history_ = history_ << 1 | static_cast<std::uint32_t>(nonZero);
    base2_ = base1_;
    base1_ = base;
    return static_cast<std::uint8_t>(value);
  }

 private:
  const StretchTable& stretch_ = StretchTable::Shared();
  Mixer<3, 16> zeroMixer_;
  Mixer<3, kPlaces * 8> literalMixer_;
  ProbabilityRows zeroByPrevious_{16}, zeroByOwn_{16}, zeroByTwo_{256};
  ProbabilityRows literalByPlace_{kPlaces * 256}, literalByLast_{kPlaces * 256}, literalByBase_{256};
  std::uint32_t history_ = 0;
  std::uint32_t run_ = 0;
  std::uint32_t last_ = 0;
  std::uint8_t lastAt_[kPlaces] = {};
  std::uint8_t base1_ = 0, base2_ = 0;
};

}  // namespace range_coder
