// Tests of the one way a backup goes back under its real name: what is left
// under either name after each way it can end, so a stop or a failure
// never loses the old file.
#include "undo/PutBack.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/fake/FakeFileSystem.h"

namespace {

using fake::FileOp;
using Failed = PutBackResult::Failed;

const std::string kTarget = "C:\\Programme\\Kalmtor\\Daten\\a.dat";
const std::string kBackups = "C:\\Programme\\Kalmtor\\~QuentaUpdate.alt";
const std::string kBackup = kBackups + "\\3";

// `contents` under `path`; nullptr: nothing there.
void ExpectHolds(const fake::FakeFileSystem& files, const std::string& path, const char* contents) {
  if (contents == nullptr)
    EXPECT_FALSE(files.Exists(path)) << path;
  else
    EXPECT_EQ(files.Contents(path), contents) << path;
}

struct PutBackCase {
  const char* name;
  std::function<void(fake::FakeFileSystem&)> arrange;
  Failed failed;
  platform::Error error;
  const char* target;  // what the real name holds afterwards; nullptr: nothing
  const char* backup;  // what the backup name holds afterwards; nullptr: nothing
};

class PutBackTest : public ::testing::TestWithParam<PutBackCase> {};

// Tests that the backup replaces what the run left, that a copy cut short
// is never taken for a backup, and that a failed step keeps the backup.
TEST_P(PutBackTest, LeavesTheOldFileUnderOneOfItsNames) {
  fake::FakeFileSystem files;
  files.AddDirectory(kBackups);
  files.AddDirectory("C:\\Programme\\Kalmtor\\Daten");
  GetParam().arrange(files);

  const PutBackResult put = PutBackup(files, kBackup, kTarget);

  EXPECT_EQ(put.failed, GetParam().failed);
  EXPECT_EQ(put.error, GetParam().error);
  EXPECT_FALSE(files.Exists(CopyingName(kBackup))) << "a copy cut short stays beside the backup";
  ExpectHolds(files, kTarget, GetParam().target);
  ExpectHolds(files, kBackup, GetParam().backup);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PutBackTest,
    ::testing::Values(
        PutBackCase{"ReplacesTheNewFile",
                    [](fake::FakeFileSystem& f) {
                      f.AddFile(kTarget, "new");
                      f.AddFile(kBackup, "old");
                    },
                    Failed::Nothing, platform::kErrorSuccess, "old", nullptr},
        PutBackCase{"ReturnsToAMissingName", [](fake::FakeFileSystem& f) { f.AddFile(kBackup, "old"); },
                    Failed::Nothing, platform::kErrorSuccess, "old", nullptr},
        PutBackCase{"CopyCutShortIsNoBackup",
                    [](fake::FakeFileSystem& f) {
                      f.AddFile(kTarget, "old");
                      f.AddFile(CopyingName(kBackup), "ol");
                    },
                    Failed::NoBackup, platform::kErrorFileNotFound, "old", nullptr},
        PutBackCase{"HeldNewFileKeepsTheBackup",
                    [](fake::FakeFileSystem& f) {
                      f.AddFile(kTarget, "new");
                      f.AddFile(kBackup, "old");
                      f.InjectFault(FileOp::Delete, kTarget, platform::kErrorSharingViolation);
                    },
                    Failed::Replace, platform::kErrorSharingViolation, "new", "old"},
        PutBackCase{"FailedRenameKeepsTheBackup",
                    [](fake::FakeFileSystem& f) {
                      f.AddFile(kTarget, "new");
                      f.AddFile(kBackup, "old");
                      f.InjectFault(FileOp::Move, kBackup, platform::kErrorAccessDenied);
                    },
                    Failed::Rename, platform::kErrorAccessDenied, nullptr, "old"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
