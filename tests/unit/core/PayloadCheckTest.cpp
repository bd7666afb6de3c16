#include "core/PayloadCheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/ContainerBytes.h"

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
std::pair<std::string, std::string> ReadBack(const std::vector<std::uint8_t>& block) {
  OpenedPayload payload;
  payload.packed = true;
  std::string reason;
  EXPECT_TRUE(PayloadContainer::Open(block.data(), block.size(), payload.container, reason)) << reason;
  PayloadCheck check(payload);
  return {check.Refusal(), CheckPayloadData(payload)};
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
