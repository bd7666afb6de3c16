/*
 * Checks the CRC32C routines against fixed vectors and against each other: the table routine, the
 * instruction routine where the processor has it, and the dispatching Crc32c must each give every
 * vector's value. A second test sweeps lengths and start offsets over random bytes and continues a
 * checksum across a split by passing the first piece's result as the third argument.
 */
#include "payload/Crc32c.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Vector {
  const char* label;
  std::vector<std::uint8_t> bytes;
  std::uint32_t crc;
};

void PrintTo(const Vector& v, std::ostream* os) { *os << v.label; }

// Gives start, start + step, start + 2 * step and so on, each cut to 8 bits; Counting(32, 31, -1)
// gives 31 down to 0, and Counting(9, '1', 1) the digits '1' to '9'.
std::vector<std::uint8_t> Counting(std::size_t count, int start, int step) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(start + step * static_cast<int>(i));
  return bytes;
}

class Crc32cVectorTest : public testing::TestWithParam<Vector> {};

// Tests both ways against published CRC32C values (the iSCSI ones among them).
TEST_P(Crc32cVectorTest, GivesThePublishedValue) {
  const Vector& v = GetParam();
  EXPECT_EQ(Crc32cByTable(v.bytes.data(), v.bytes.size()), v.crc);
  if (HasCrc32cInstruction()) {
    EXPECT_EQ(Crc32cByInstruction(v.bytes.data(), v.bytes.size()), v.crc);
  }
  EXPECT_EQ(Crc32c(v.bytes.data(), v.bytes.size()), v.crc);
}

INSTANTIATE_TEST_SUITE_P(Cases, Crc32cVectorTest,
                         testing::Values(Vector{"empty", {}, 0x00000000u},
                                         Vector{"check", Counting(9, '1', 1), 0xE3069283u},
                                         Vector{"zeros", std::vector<std::uint8_t>(32, 0x00), 0x8A9136AAu},
                                         Vector{"ones", std::vector<std::uint8_t>(32, 0xFF), 0x62A8AB43u},
                                         Vector{"ascending", Counting(32, 0, 1), 0x46DD794Eu},
                                         Vector{"descending", Counting(32, 31, -1), 0x113FDB5Cu}),
                         [](const testing::TestParamInfo<Vector>& info) { return std::string(info.param.label); });

// Tests that the instruction's three joined streams and its tail give the
// table's value at every length around the stream blocks, at odd addresses,
// and when one buffer is continued in pieces.
TEST(Crc32cTest, InstructionAndPiecesAgreeWithTheTable) {
  const bool instruction = HasCrc32cInstruction();  // runs only where cpuid reports it
  std::mt19937 random(3);
  // 3 * 3 * 4096 + 64 is 36928 bytes, so length 36928 fits only at start 0, and the check below
  // skips starts 1 and 3 for it.
  std::vector<std::uint8_t> bytes(3 * 3 * 4096 + 64);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  // 12287, 12288 and 12289 straddle 3 * 4096, and 24576 is twice that.
  for (std::size_t length : {1u, 7u, 8u, 4095u, 12287u, 12288u, 12289u, 12295u, 24576u, 36928u}) {
    for (std::size_t start : {0u, 1u, 3u}) {
      if (start + length > bytes.size()) continue;
      const std::uint8_t* p = bytes.data() + start;
      const std::uint32_t expected = Crc32cByTable(p, length);
      // Length 7 gives cut 2, pieces of 2 and 5 bytes; length 1 gives cut 0, so the first piece is
      // empty and its checksum only seeds the rest.
      const std::size_t cut = length / 3;
      if (instruction) {
        EXPECT_EQ(Crc32cByInstruction(p, length), expected) << length << " at " << start;
        // The first piece's CRC is the starting value for the rest, so the split result must equal
        // the one-pass result.
        EXPECT_EQ(Crc32cByInstruction(p + cut, length - cut, Crc32cByInstruction(p, cut)), expected) << length;
      }
      EXPECT_EQ(Crc32cByTable(p + cut, length - cut, Crc32cByTable(p, cut)), expected) << length;
    }
  }
}

}  // namespace
