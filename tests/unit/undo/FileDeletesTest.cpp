// Tests of the list delete the backups go by: each path's own result, on
// the caller's thread in order, or shared with a second thread.
#include "undo/FileDeletes.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/fake/FakeFileSystem.h"

namespace {

const std::string kDir = "C:\\Programme\\Kalmtor\\~QuentaUpdate.bak\\";

// The fake as a file system that takes calls from two threads: its deletes
// go through one lock.
class TwoThreadFiles : public fake::FakeFileSystem {
 public:
  bool TakesCallsFromTwoThreads() const override { return true; }
  platform::Error Delete(const std::string& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    return FakeFileSystem::Delete(path);
  }

 private:
  std::mutex mutex_;
};

class FileDeletesTest : public ::testing::TestWithParam<bool> {
 protected:
  fake::FakeFileSystem& Files() { return GetParam() ? twoThreads : oneThread; }

  fake::FakeFileSystem oneThread;
  TwoThreadFiles twoThreads;
};

// Tests that every path is tried and its own result comes back in its
// place, whatever the others did and on whichever thread it ran.
TEST_P(FileDeletesTest, EachPathHasItsOwnResult) {
  fake::FakeFileSystem& files = Files();
  std::vector<std::string> paths;
  std::vector<platform::Error> expected;
  for (int i = 0; i < 40; ++i) {
    const std::string path = kDir + std::to_string(i);
    paths.push_back(path);
    switch (i % 4) {
      case 0: files.AddFile(path, "old " + std::to_string(i)); expected.push_back(platform::kErrorSuccess); break;
      case 1: expected.push_back(platform::kErrorFileNotFound); break;
      case 2:
        files.AddFile(path, "held");
        files.HoldOpen(path, platform::kGenericRead, platform::kFileShareRead);
        expected.push_back(platform::kErrorSharingViolation);
        break;
      case 3:
        files.AddFile(path, "denied");
        files.InjectFault(fake::FileOp::Delete, path, platform::kErrorAccessDenied, 1);
        expected.push_back(platform::kErrorAccessDenied);
        break;
    }
  }
  EXPECT_EQ(DeleteFiles(files, paths), expected);
  for (std::size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(files.Exists(paths[i]), expected[i] == platform::kErrorSharingViolation ||
                                          expected[i] == platform::kErrorAccessDenied)
        << paths[i];
  if (!GetParam()) {
    std::vector<std::string> inOrder;
    for (const std::string& path : paths) inOrder.push_back("delete " + path);
    EXPECT_EQ(files.Log(), inOrder) << "on one thread the deletes keep the list's order";
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, FileDeletesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "TwoThreads" : "OneThread";
                         });

}  // namespace
