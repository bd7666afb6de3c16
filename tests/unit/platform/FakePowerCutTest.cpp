// What the fake file system keeps across a power cut, which the simulation
// of every stop (tests/unit/app/EveryStopTest.cpp) relies on: names and
// attributes as last changed, data only as far as it was flushed.
#include <gtest/gtest.h>

#include <string>

#include "platform/fake/FakeFileSystem.h"

namespace {

using fake::FakeFileSystem;
using platform::kCreateAlways;
using platform::kCreateNew;
using platform::kGenericRead;
using platform::kGenericWrite;
using platform::kOpenExisting;

void Write(platform::File& file, const std::string& text) {
  std::uint32_t written = 0;
  ASSERT_EQ(file.Write(text.data(), static_cast<std::uint32_t>(text.size()), written), platform::kErrorSuccess);
}

struct CutRow {
  const char* name;
  FakeFileSystem::UnflushedData unflushed;
  std::string appended;  // what the flushed file holds after the cut
  std::string made;      // a file written after it was made, not flushed
  std::string copied;    // a copy's target
  std::string old;       // a file there before, renamed: untouched data stays
};

class FakePowerCutTest : public ::testing::TestWithParam<CutRow> {};

// Tests each kind of file through a cut: one flushed and then appended to,
// one made and written, one copied, one there before and renamed.
TEST_P(FakePowerCutTest, KeepsNamesAndFlushedDataOnly) {
  FakeFileSystem disk;
  disk.AddFile("C:\\d\\old.txt", "old");
  disk.AddFile("C:\\d\\source.txt", "source");
  {
    platform::OpenResult journal = disk.Open("C:\\d\\j.txt", kGenericRead | kGenericWrite, 0, kCreateNew);
    ASSERT_TRUE(journal.file);
    Write(*journal.file, "flushed");
    ASSERT_EQ(journal.file->Flush(), platform::kErrorSuccess);
    Write(*journal.file, "+more");
    platform::OpenResult made = disk.Open("C:\\d\\new.txt", kGenericWrite, 0, kCreateAlways);
    ASSERT_TRUE(made.file);
    Write(*made.file, "new");
  }
  ASSERT_EQ(disk.Copy("C:\\d\\source.txt", "C:\\d\\copy.txt"), platform::kErrorSuccess);
  ASSERT_EQ(disk.Move("C:\\d\\old.txt", "C:\\d\\renamed.txt"), platform::kErrorSuccess);
  ASSERT_EQ(disk.SetAttributes("C:\\d\\renamed.txt", platform::kAttributeReadOnly), platform::kErrorSuccess);
  disk.HoldOpen("C:\\d\\source.txt", kGenericRead, 0);

  disk.CutPower(GetParam().unflushed);

  EXPECT_EQ(disk.Contents("C:\\d\\j.txt"), GetParam().appended);
  EXPECT_EQ(disk.Contents("C:\\d\\new.txt"), GetParam().made);
  EXPECT_EQ(disk.Contents("C:\\d\\copy.txt"), GetParam().copied);
  EXPECT_EQ(disk.Contents("C:\\d\\renamed.txt"), GetParam().old);
  EXPECT_FALSE(disk.Exists("C:\\d\\old.txt"));
  EXPECT_EQ(disk.Attributes("C:\\d\\renamed.txt"), platform::kAttributeReadOnly);
  // Every program is gone with the power, the one that held a file too.
  EXPECT_TRUE(disk.Open("C:\\d\\source.txt", kGenericWrite, 0, kOpenExisting).file);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, FakePowerCutTest,
    ::testing::Values(CutRow{"Lost", FakeFileSystem::UnflushedData::Lost, "flushed", "", "", "old"},
                      CutRow{"ZeroFilled", FakeFileSystem::UnflushedData::ZeroFilled,
                             std::string("flushed") + std::string(5, '\0'), std::string(3, '\0'),
                             std::string(6, '\0'), "old"}),
    [](const ::testing::TestParamInfo<CutRow>& info) { return info.param.name; });

// Tests that a copy is made in steps a stop can fall between: the target
// made empty, then half written, each a moment the hook is told of.
TEST(FakeCopyTest, TargetIsMadeEmptyThenHalfWritten) {
  FakeFileSystem disk;
  disk.AddFile("C:\\d\\a.txt", "abcdef");
  std::vector<std::string> seen;
  disk.OnCall([&](const std::string& call) { seen.push_back(call + " = " + disk.Contents("C:\\d\\b.txt")); });
  ASSERT_EQ(disk.Copy("C:\\d\\a.txt", "C:\\d\\b.txt"), platform::kErrorSuccess);
  EXPECT_EQ(seen, (std::vector<std::string>{"copy C:\\d\\a.txt = ", "copy made C:\\d\\b.txt = ",
                                            "copy half C:\\d\\b.txt = abc"}));
  EXPECT_EQ(disk.Contents("C:\\d\\b.txt"), "abcdef");
}

}  // namespace
