#include "core/PayloadCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "payload/ContainerBytes.h"
#include "payload/Crc32c.h"

namespace {

// Forty entries of 3,000 bytes: enough for every reader to take some.
std::vector<TestEntry> ManyEntries() {
  std::vector<TestEntry> entries;
  for (int i = 0; i < 40; ++i)
    entries.push_back({"f" + std::to_string(i) + ".dat", std::vector<std::uint8_t>(3000, static_cast<std::uint8_t>(i))});
  return entries;
}

std::size_t DataOffsetOf(std::size_t index) { return PayloadContainer::kDataOffset + index * 3000; }

// The answer of a read-back shared by the threads and the caller, and the
// answer of the one-thread read-back of the same block.
std::pair<std::string, std::string> ReadBack(const std::vector<std::uint8_t>& block,
                                             std::size_t pieceBytes = PayloadCheck::kPieceBytes,
                                             std::size_t* readAgain = nullptr) {
  OpenedPayload payload;
  payload.packed = true;
  std::string reason;
  EXPECT_TRUE(PayloadContainer::Open(block.data(), block.size(), payload.container, reason)) << reason;
  PayloadCheck check(payload, pieceBytes);
  std::pair<std::string, std::string> answers{check.Refusal(), CheckPayloadData(payload)};
  if (readAgain) *readAgain = check.EntriesReadAgain();
  return answers;
}

std::vector<std::uint8_t> Noise(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& byte : bytes) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 16);
  }
  return bytes;
}

// Tests that two checksums join into the checksum of the bytes one after
// the other, for lengths around the word, stream and piece sizes.
TEST(PayloadCheckTest, JoinedChecksumsAreTheChecksumOfBothParts) {
  for (const std::size_t first : {0u, 1u, 4095u, 12288u}) {
    for (const std::size_t second : {0u, 1u, 3u, 4096u, 12289u, 100000u}) {
      const std::vector<std::uint8_t> a = Noise(first, 1), b = Noise(second, 2);
      std::vector<std::uint8_t> both = a;
      both.insert(both.end(), b.begin(), b.end());
      EXPECT_EQ(JoinCrc32c(Crc32c(a.data(), a.size()), Crc32c(b.data(), b.size()), b.size()),
                Crc32c(both.data(), both.size()))
          << first << " then " << second;
    }
  }
}

// Entries of sizes around the piece sizes below, an empty one among them.
std::vector<TestEntry> UnevenEntries() {
  std::vector<TestEntry> entries;
  for (const std::size_t size : {3001u, 0u, 1u, 2999u, 3000u, 9000u, 12001u, 7u, 6000u})
    entries.push_back({"e" + std::to_string(entries.size()) + ".dat", Noise(size, static_cast<std::uint32_t>(size))});
  return entries;
}

std::size_t OffsetOfEntry(const std::vector<std::uint8_t>& block, std::uint32_t index) {
  PayloadContainer container;
  std::string reason;
  EXPECT_TRUE(PayloadContainer::Open(block.data(), block.size(), container, reason)) << reason;
  return static_cast<std::size_t>(container.Entry(index).data - block.data());
}

// A damage the read-back must find, and the entry it must name.
struct Damage {
  const char* name;
  std::uint32_t entry;
  void (*apply)(std::vector<std::uint8_t>& block, std::size_t entryOffset);
};

// Tests that entries read in pieces, the first one short, answer as the
// one-thread read-back does for every piece size: sound when intact, with
// no entry read twice (the pieces' checksums joined match the stored ones),
// and the first damaged entry when a byte is changed anywhere in one, or
// two equal-length pieces of it are swapped (each piece's own checksum
// stays right; only joining them in their order shows it).
TEST(PayloadCheckTest, EntriesReadInPiecesAnswerAsTheOneThreadReadBack) {
  const auto intact = MakeContainer(UnevenEntries());
  const Damage damages[] = {
      {"FirstByte", 0, [](std::vector<std::uint8_t>& b, std::size_t at) { b[at] ^= 1; }},
      {"InTheShortFirstPiece", 6, [](std::vector<std::uint8_t>& b, std::size_t at) { b[at] ^= 0x80; }},
      {"LastByteOfAnEntry", 5, [](std::vector<std::uint8_t>& b, std::size_t at) { b[at + 8999] ^= 0x40; }},
      {"OneByteEntry", 2, [](std::vector<std::uint8_t>& b, std::size_t at) { b[at] ^= 0xFF; }},
      {"PiecesSwapped", 8,
       [](std::vector<std::uint8_t>& b, std::size_t at) {
         std::vector<std::uint8_t> piece(b.begin() + at, b.begin() + at + 3000);
         std::memmove(&b[at], &b[at + 3000], 3000);
         std::memcpy(&b[at + 3000], piece.data(), 3000);
       }},
  };
  for (const std::size_t pieceBytes : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{2999}, std::size_t{3000}, std::size_t{3001}, PayloadCheck::kPieceBytes}) {
    SCOPED_TRACE("pieces of " + std::to_string(pieceBytes) + " bytes");
    std::size_t readAgain = 0;
    EXPECT_EQ(ReadBack(intact, pieceBytes, &readAgain).first, "");
    EXPECT_EQ(readAgain, 0u) << "the pieces' checksums did not join into the stored ones";
    for (const Damage& damage : damages) {
      SCOPED_TRACE(damage.name);
      auto damaged = intact;
      damage.apply(damaged, OffsetOfEntry(damaged, damage.entry));
      const auto [shared, alone] = ReadBack(damaged, pieceBytes, &readAgain);
      EXPECT_NE(shared.find("Eintrag " + std::to_string(damage.entry) + " "), std::string::npos) << shared;
      EXPECT_EQ(shared, alone);
      EXPECT_EQ(readAgain, 1u);
    }
  }
}

// Tests that the shared read-back answers as the one-thread read-back does:
// sound, the first of several damaged entries whichever reader found which
// (repeated, as the split differs from run to run), and a bad record.
TEST(PayloadCheckTest, AnswersAsTheReadBackOnOneThread) {
  const auto intact = MakeContainer(ManyEntries());
  EXPECT_EQ(ReadBack(intact).first, "");

  for (int run = 0; run < 50; ++run) {
    auto damaged = intact;
    damaged[DataOffsetOf(17)] ^= 0x10;
    damaged[DataOffsetOf(23)] ^= 0x10;
    damaged[DataOffsetOf(39) + 2999] ^= 0x10;
    const auto [shared, alone] = ReadBack(damaged);
    ASSERT_NE(shared.find("Eintrag 17 "), std::string::npos) << shared;
    ASSERT_EQ(shared, alone);
  }

  auto badRecord = intact;
  PutLittleEndian32(badRecord, PayloadContainer::kChecksumFormatOffset, 2);
  const auto [shared, alone] = ReadBack(badRecord);
  EXPECT_NE(shared.find("unbekannte Format 2"), std::string::npos) << shared;
  EXPECT_EQ(shared, alone);
}

// Tests that an unpacked Updater and an already refused payload read
// nothing back and are not refused again.
TEST(PayloadCheckTest, ChecksPackedPayloadsOnly) {
  const OpenedPayload unpacked;
  PayloadCheck none(unpacked);
  EXPECT_EQ(none.Refusal(), "");

  OpenedPayload refused;
  refused.packed = true;
  refused.refusal = "zu viele Einträge";
  PayloadCheck refusedCheck(refused);
  EXPECT_EQ(refusedCheck.Refusal(), "");
}

}  // namespace
