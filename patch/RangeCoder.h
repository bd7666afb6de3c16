#pragma once
// An adaptive binary range coder with two models. The byte model codes
// each byte as eight bits down a binary tree whose probabilities depend on
// the byte before it: it suits the add literals, small differences whose
// values follow each other, where deflate's Huffman codes cannot go below a
// bit a byte. The number model codes a 32-bit number as its bit length
// (a tree whose probabilities depend on the previous number's length), then
// its top four bits below the leading one (a tree for each length), then
// the rest bit by bit (a probability for each length and place): it suits
// the columns of counts. MixedModels.h codes with it too. A coded stream
// starts with the number of bytes or numbers it gives (a varint),
// then the coder's bytes; the coder reads zeros for up to four bytes past
// its last.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace range_coder {

constexpr int kProbabilityBits = 16;  // fine enough for long runs of zeros
constexpr int kAdaptShift = 4;
constexpr std::uint32_t kTop = 1u << 24;
constexpr std::size_t kContexts = 256;

// Rows of 256 probabilities, each set to one half when first used: a small
// file's patch uses few of a model's rows, and filling them all cost more
// than coding it.
class ProbabilityRows {
 public:
  explicit ProbabilityRows(std::size_t rows)
      : values_(std::make_unique_for_overwrite<std::uint16_t[]>(rows * 256)),
        ready_(std::make_unique<bool[]>(rows)) {}

  std::uint16_t* Row(std::size_t row) {
    std::uint16_t* const values = values_.get() + row * 256;
    if (!ready_[row]) {
      std::fill_n(values, 256, std::uint16_t{1u << (kProbabilityBits - 1)});
      ready_[row] = true;
    }
    return values;
  }

 private:
  std::unique_ptr<std::uint16_t[]> values_;
  std::unique_ptr<bool[]> ready_;
};

// The probabilities of the byte model, all starting at one half.
struct ByteModel {
  std::uint16_t* Tree(std::uint8_t previous) { return probabilities.Row(previous); }
  ProbabilityRows probabilities{kContexts};
};

// The probabilities of the number model.
struct NumberModel {
  static constexpr int kLengths = 33;  // 0 for the number 0, else 1 + the leading one's place
  std::uint16_t length[kLengths][64];
  std::uint16_t top[kLengths][16];
  std::uint16_t rest[kLengths][32];
  std::uint32_t previousLength = 0;
  NumberModel() {
    std::uint16_t* all[] = {&length[0][0], &top[0][0], &rest[0][0]};
    const std::size_t sizes[] = {sizeof length / 2, sizeof top / 2, sizeof rest / 2};
    for (int t = 0; t < 3; ++t)
      for (std::size_t i = 0; i < sizes[t]; ++i) all[t][i] = 1u << (kProbabilityBits - 1);
  }
};

inline std::uint32_t BitLength(std::uint32_t v) {
  std::uint32_t n = 0;
  while (v != 0) ++n, v >>= 1;
  return n;
}

class Encoder {
 public:
  explicit Encoder(std::vector<std::uint8_t>& out) : out_(out), start_(out.size()) {}

  void Byte(ByteModel& model, std::uint8_t previous, std::uint8_t value) {
    std::uint16_t* tree = model.Tree(previous);
    std::uint32_t node = 1;
    for (int i = 7; i >= 0; --i) {
      const int bit = (value >> i) & 1;
      Bit(tree[node], bit);
      node = node * 2 + static_cast<std::uint32_t>(bit);
    }
  }

  // Codes `bit` with `zero`, the probability of a 0 in 16 bits (neither 0
  // nor 1 << 16), which the caller adapts.
  int Mixed(std::uint32_t zero, int bit) {
    Code(zero, bit);
    return bit;
  }

  void Number(NumberModel& model, std::uint32_t value) {
    const std::uint32_t length = BitLength(value);
    Tree(model.length[model.previousLength], 6, length);
    model.previousLength = length;
    if (length < 2) return;
    const std::uint32_t below = length - 1;  // bits under the leading one
    const std::uint32_t topBits = below < 4 ? below : 4;
    Tree(model.top[length], static_cast<int>(topBits), (value >> (below - topBits)) & ((1u << topBits) - 1));
    for (std::uint32_t i = below - topBits; i-- > 0;) Bit(model.rest[length][i], (value >> i) & 1);
  }

  // Ends with the fewest bytes that still fall inside the range when the
  // decoder reads zeros after them; the first byte, always 0, is left out.
  void Finish() {
    for (int kept = 1; kept <= 4; ++kept) {
      const std::uint64_t mask = (std::uint64_t{1} << (32 - 8 * kept)) - 1;
      const std::uint64_t value = (low_ + mask) & ~mask;
      if (value < low_ + range_) {
        low_ = value;
        for (int i = 0; i <= kept; ++i) ShiftLow();
        break;
      }
    }
    out_.erase(out_.begin() + static_cast<std::ptrdiff_t>(start_));
  }

 private:
  void Tree(std::uint16_t* tree, int bits, std::uint32_t value) {
    std::uint32_t node = 1;
    for (int i = bits - 1; i >= 0; --i) {
      const int bit = static_cast<int>((value >> i) & 1);
      Bit(tree[node], bit);
      node = node * 2 + static_cast<std::uint32_t>(bit);
    }
  }

  void Bit(std::uint16_t& probability, int bit) {
    Code(probability, bit);
    if (bit == 0) {
      probability = static_cast<std::uint16_t>(probability + (((1u << kProbabilityBits) - probability) >> kAdaptShift));
    } else {
      probability = static_cast<std::uint16_t>(probability - (probability >> kAdaptShift));
    }
  }

  void Code(std::uint32_t zero, int bit) {
    const std::uint32_t bound = (range_ >> kProbabilityBits) * zero;
    if (bit == 0) {
      range_ = bound;
    } else {
      low_ += bound;
      range_ -= bound;
    }
    while (range_ < kTop) {
      range_ <<= 8;
      ShiftLow();
    }
  }

  void ShiftLow() {
    if (low_ < 0xFF000000u || low_ > 0xFFFFFFFFu) {
      const std::uint8_t carry = static_cast<std::uint8_t>(low_ >> 32);
      std::uint8_t pending = cache_;
      do {
        out_.push_back(static_cast<std::uint8_t>(pending + carry));
        pending = 0xFF;
      } while (--cacheSize_ != 0);
      cache_ = static_cast<std::uint8_t>(low_ >> 24);
    }
    ++cacheSize_;
    low_ = (low_ & 0x00FFFFFFu) << 8;
  }

  std::vector<std::uint8_t>& out_;
  std::size_t start_;
  std::uint64_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint8_t cache_ = 0;
  std::uint64_t cacheSize_ = 1;
};

// Decodes from [next, end); past the end it reads zeros, and more than four
// of them mark the stream as overrun, so a damaged stream ends in bounded
// time.
class Decoder {
 public:
  void Start(const std::uint8_t* next, const std::uint8_t* end) {
    next_ = next;
    end_ = end;
    for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | Next();
  }

  std::uint8_t Byte(ByteModel& model, std::uint8_t previous) {
    std::uint16_t* tree = model.Tree(previous);
    std::uint32_t node = 1;
    while (node < 256) node = node * 2 + static_cast<std::uint32_t>(Bit(tree[node]));
    return static_cast<std::uint8_t>(node);
  }

  // A bit coded with `zero`, the probability of a 0 in 16 bits; the second
  // argument is the encoder's and is not used here.
  int Mixed(std::uint32_t zero, int) { return Decode(zero); }

  // A number; false when its length is not one a 32-bit number has.
  bool Number(NumberModel& model, std::uint32_t& value) {
    const std::uint32_t length = Tree(model.length[model.previousLength], 6);
    if (length >= NumberModel::kLengths) return false;
    model.previousLength = length;
    if (length < 2) return value = length, true;
    const std::uint32_t below = length - 1;
    const std::uint32_t topBits = below < 4 ? below : 4;
    value = 1u << topBits | Tree(model.top[length], static_cast<int>(topBits));
    for (std::uint32_t i = below - topBits; i-- > 0;)
      value = value << 1 | static_cast<std::uint32_t>(Bit(model.rest[length][i]));
    return true;
  }

  // True when every byte was read and none past the end.
  bool Exhausted() const { return next_ == end_ && !overrun_; }
  bool Overrun() const { return overrun_; }

 private:
  std::uint32_t Tree(std::uint16_t* tree, int bits) {
    std::uint32_t node = 1;
    for (int i = 0; i < bits; ++i) node = node * 2 + static_cast<std::uint32_t>(Bit(tree[node]));
    return node - (1u << bits);
  }

  int Bit(std::uint16_t& probability) {
    const int bit = Decode(probability);
    if (bit == 0) {
      probability = static_cast<std::uint16_t>(probability + (((1u << kProbabilityBits) - probability) >> kAdaptShift));
    } else {
      probability = static_cast<std::uint16_t>(probability - (probability >> kAdaptShift));
    }
    return bit;
  }

  int Decode(std::uint32_t zero) {
    const std::uint32_t bound = (range_ >> kProbabilityBits) * zero;
    int bit;
    if (code_ < bound) {
      range_ = bound;
      bit = 0;
    } else {
      code_ -= bound;
      range_ -= bound;
      bit = 1;
    }
    while (range_ < kTop) {
      range_ <<= 8;
      code_ = (code_ << 8) | Next();
    }
    return bit;
  }

  std::uint8_t Next() {
    if (next_ == end_) {
      if (++padding_ > 4) overrun_ = true;
      return 0;
    }
    return *next_++;
  }

  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* end_ = nullptr;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint32_t code_ = 0;
  std::uint32_t padding_ = 0;
  bool overrun_ = false;
};

// A bit coded by the encoder or decoder `coder` with `p`, the probability
// of a 0 in 16 bits, which then adapts by a sixteenth toward the bit: it
// stays within 15..65521, never 0 nor 1 << 16.
template <class Coder>
int AdaptiveBit(Coder& coder, std::uint16_t& p, int bit) {
  bit = coder.Mixed(p, bit);
  if (bit != 0) {
    p = static_cast<std::uint16_t>(p - (p >> 4));
  } else {
    p = static_cast<std::uint16_t>(p + ((65536u - p) >> 4));
  }
  return bit;
}

}  // namespace range_coder
