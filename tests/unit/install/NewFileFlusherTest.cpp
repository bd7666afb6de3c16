// Tests of the flusher that gets the new files onto the disk before the done
// mark: on the caller's thread for a file system that takes one thread, on
// threads of its own for one that takes two.
#include "install/NewFileFlusher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/fake/FakeFileSystem.h"

namespace {

using fake::FileOp;

const std::string kDir = "C:\\Programme\\Kalmtor\\Daten\\";

// The fake as a file system that takes calls from two threads: every call
// through a file it opened goes through one lock, and each flush notes the
// thread it ran on and whether the test had begun to wait.
class TwoThreadFiles : public fake::FakeFileSystem {
 public:
  bool TakesCallsFromTwoThreads() const override { return true; }
  platform::OpenResult OpenNoFollow(const std::string& path, std::uint32_t access, std::uint32_t share,
                                    std::uint32_t disposition) override {
    std::lock_guard<std::mutex> lock(mutex);
    platform::OpenResult opened = FakeFileSystem::OpenNoFollow(path, access, share, disposition);
    if (opened.file) opened.file = std::make_unique<LockedFile>(std::move(opened.file), *this, path);
    return opened;
  }

  std::mutex mutex;
  std::set<std::thread::id> flushThreads;        // guarded by mutex
  std::set<std::thread::id> flushThreadsBeforeWait;  // guarded by mutex
  std::atomic<bool> waitBegun{false};
  std::function<void()> beforeFlush;  // outside the lock; set before the flusher starts
  std::function<void(const std::string& path)> beforeFlushOf;  // the same, told the file's path

 private:
  class LockedFile : public platform::File {
   public:
    LockedFile(std::unique_ptr<platform::File> file, TwoThreadFiles& files, std::string path)
        : file_(std::move(file)), files_(files), path_(std::move(path)) {}
    ~LockedFile() override {
      std::lock_guard<std::mutex> lock(files_.mutex);
      file_.reset();
    }
    platform::Error Write(const void* data, std::uint32_t size, std::uint32_t& written) override {
      std::lock_guard<std::mutex> lock(files_.mutex);
      return file_->Write(data, size, written);
    }
    platform::Error Read(void* data, std::uint32_t size, std::uint32_t& read) override {
      std::lock_guard<std::mutex> lock(files_.mutex);
      return file_->Read(data, size, read);
    }
    platform::Error ReadAt(std::uint64_t offset, void* data, std::uint32_t size, std::uint32_t& read) override {
      std::lock_guard<std::mutex> lock(files_.mutex);
      return file_->ReadAt(offset, data, size, read);
    }
    platform::Error Flush() override {
      if (files_.beforeFlush) files_.beforeFlush();
      if (files_.beforeFlushOf) files_.beforeFlushOf(path_);
      std::lock_guard<std::mutex> lock(files_.mutex);
      files_.flushThreads.insert(std::this_thread::get_id());
      if (!files_.waitBegun) files_.flushThreadsBeforeWait.insert(std::this_thread::get_id());
      return file_->Flush();
    }
    std::uint32_t Type() override {
      std::lock_guard<std::mutex> lock(files_.mutex);
      return file_->Type();
    }
    platform::Error Facts(platform::FileFacts& facts) override {
      std::lock_guard<std::mutex> lock(files_.mutex);
      return file_->Facts(facts);
    }
    platform::Error FinalPath(std::string& path) override {
      std::lock_guard<std::mutex> lock(files_.mutex);
      return file_->FinalPath(path);
    }
    platform::Error Security(platform::SecurityFacts& facts) override {
      std::lock_guard<std::mutex> lock(files_.mutex);
      return file_->Security(facts);
    }
    platform::Error MapForReading(std::uint64_t offset, std::size_t size,
                                  std::unique_ptr<platform::MappedBytes>& view) override {
      std::lock_guard<std::mutex> lock(files_.mutex);
      return file_->MapForReading(offset, size, view);
    }

   private:
    std::unique_ptr<platform::File> file_;
    TwoThreadFiles& files_;
    const std::string path_;
  };
};

class FlusherFixture : public ::testing::Test {
 protected:
  void Use(bool twoThreadsTaken) {
    files = twoThreadsTaken ? static_cast<fake::FakeFileSystem*>(&twoThreads) : &oneThread;
    files->AddDirectory(kDir);
  }

  // A new file at `name` with `contents` written and still open.
  std::unique_ptr<platform::File> Written(const std::string& name, const std::string& contents) {
    platform::OpenResult created =
        files->OpenNoFollow(kDir + name, platform::kGenericRead | platform::kGenericWrite,
                            platform::kFileShareRead | platform::kFileShareWrite, platform::kCreateNew);
    EXPECT_TRUE(created.file) << name;
    std::uint32_t written = 0;
    EXPECT_EQ(created.file->Write(contents.data(), static_cast<std::uint32_t>(contents.size()), written), 0);
    return std::move(created.file);
  }

  static std::string Contents(int i) { return "new file " + std::to_string(i) + std::string(i * 97, 'x'); }

  fake::FakeFileSystem oneThread;
  TwoThreadFiles twoThreads;
  fake::FakeFileSystem* files = nullptr;
};

class NewFileFlusherTest : public FlusherFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { Use(GetParam()); }
};

// Tests that once Wait returns every file handed over, by its handle or by
// its name after its handle closed, is closed and survives a power cut
// whole, while a file not handed over comes back zero-filled; and that a
// file handed over is flushed on the caller's thread only where the file
// system takes one thread (while it waits, the caller may help).
TEST_P(NewFileFlusherTest, EveryFileHandedOverIsOnTheDiskOnceWaitReturns) {
  std::vector<std::unique_ptr<platform::File>> open;
  for (int i = 0; i < 30; ++i) open.push_back(Written("f" + std::to_string(i), Contents(i)));
  for (int i = 20; i < 30; ++i) open[i].reset();
  {
    NewFileFlusher flusher(*files);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(flusher.Hand(std::move(open[i]), kDir + "f" + std::to_string(i)).error, 0);
    for (int i = 20; i < 29; ++i) EXPECT_EQ(flusher.HandByName(kDir + "f" + std::to_string(i)).error, 0);
    twoThreads.waitBegun = true;
    const NewFileFlusher::Failure failure = flusher.Wait();
    EXPECT_EQ(failure.error, 0) << failure.path;
    EXPECT_EQ(files->OpenHandleCount(), 0);
  }
  EXPECT_EQ(files->FlushCalls(), 29);
  if (GetParam()) {
    std::lock_guard<std::mutex> lock(twoThreads.mutex);
    EXPECT_FALSE(twoThreads.flushThreads.empty());
    EXPECT_EQ(twoThreads.flushThreadsBeforeWait.count(std::this_thread::get_id()), 0u);
  }
  files->CutPower(fake::FakeFileSystem::UnflushedData::ZeroFilled);
  for (int i = 0; i < 29; ++i) EXPECT_EQ(files->Contents(kDir + "f" + std::to_string(i)), Contents(i)) << i;
  EXPECT_EQ(files->Contents(kDir + "f29"), std::string(Contents(29).size(), '\0'));
}

// A flush that fails, and how: the file and the code Wait names.
struct FailureCase {
  const char* name;
  std::function<void(fake::FakeFileSystem&)> arrange;
  std::string path;
  platform::Error error;
};

class FlushFailureTest : public FlusherFixture,
                         public ::testing::WithParamInterface<std::tuple<bool, FailureCase>> {
 protected:
  void SetUp() override { Use(std::get<0>(GetParam())); }
  const FailureCase& Case() const { return std::get<1>(GetParam()); }
};

// Tests that a failed flush is reported with its file, never as success,
// and that every handle is closed once Wait has answered.
TEST_P(FlushFailureTest, WaitNamesTheFileThatFailed) {
  std::vector<std::unique_ptr<platform::File>> open;
  for (int i = 0; i < 12; ++i) open.push_back(Written("f" + std::to_string(i), Contents(i)));
  open[11].reset();
  Case().arrange(*files);
  NewFileFlusher flusher(*files);
  for (int i = 0; i < 11; ++i) flusher.Hand(std::move(open[i]), kDir + "f" + std::to_string(i));
  flusher.HandByName(kDir + "f11");
  const NewFileFlusher::Failure failure = flusher.Wait();
  EXPECT_EQ(failure.path, Case().path);
  EXPECT_EQ(failure.error, Case().error);
  EXPECT_EQ(files->OpenHandleCount(), 0);
  // A later file is refused or flushed; the failure stays.
  EXPECT_EQ(flusher.Hand(Written("late", "late"), kDir + "late").error, Case().error);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FlushFailureTest,
    ::testing::Combine(
        ::testing::Values(false, true),
        ::testing::Values(
            FailureCase{"FlushOfAnOpenFile",
                        [](fake::FakeFileSystem& f) { f.InjectFault(FileOp::Flush, kDir + "f4", 112); }, kDir + "f4",
                        112},
            FailureCase{"FlushByName",
                        [](fake::FakeFileSystem& f) { f.InjectFault(FileOp::Flush, kDir + "f11", 5); }, kDir + "f11",
                        5},
            FailureCase{"RenamedAwayBeforeItsFlushByName",
                        [](fake::FakeFileSystem& f) { f.Move(kDir + "f11", kDir + "moved"); }, kDir + "f11", 2})),
    [](const ::testing::TestParamInfo<std::tuple<bool, FailureCase>>& info) {
      return std::string(std::get<1>(info.param).name) +
             (std::get<0>(info.param) ? "OnThreadsOfItsOwn" : "OnTheCallersThread");
    });

// Tests that Stop leaves no handle open and no flush under way, whatever
// was still waiting.
TEST_P(NewFileFlusherTest, StopClosesEveryFileAndFlushesNoMore) {
  std::vector<std::unique_ptr<platform::File>> open;
  for (int i = 0; i < 30; ++i) open.push_back(Written("f" + std::to_string(i), Contents(i)));
  NewFileFlusher flusher(*files);
  for (int i = 0; i < 30; ++i) flusher.Hand(std::move(open[i]), kDir + "f" + std::to_string(i));
  flusher.Stop();
  EXPECT_EQ(files->OpenHandleCount(), 0);
  const int flushed = files->FlushCalls();
  EXPECT_LE(flushed, 30);
  EXPECT_EQ(flusher.Wait().error, 0);
  EXPECT_EQ(files->FlushCalls(), flushed);
}

class FlusherWaitTest : public FlusherFixture {};

// Tests that Wait does not idle while files wait: with the flusher's
// threads held inside their flushes, the caller flushes a waiting file
// itself (which lets them go), and every file is flushed when it returns.
TEST_F(FlusherWaitTest, TheCallerFlushesWhatWaitsWhileTheThreadsAreBusy) {
  Use(true);
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex gateMutex;
  std::condition_variable gateOpened;
  bool open = false;
  int held = 0;
  twoThreads.beforeFlush = [&] {
    std::unique_lock<std::mutex> lock(gateMutex);
    if (std::this_thread::get_id() == caller) {
      open = true;
      gateOpened.notify_all();
      return;
    }
    ++held;
    gateOpened.notify_all();
    // Without the caller's help this holds each thread for the time limit.
    gateOpened.wait_for(lock, std::chrono::seconds(3), [&] { return open; });
  };
  std::vector<std::unique_ptr<platform::File>> written;
  constexpr int kFiles = NewFileFlusher::kThreads + 2;
  for (int i = 0; i < kFiles; ++i) written.push_back(Written("f" + std::to_string(i), Contents(i)));
  {
    NewFileFlusher flusher(*files);
    for (int i = 0; i < kFiles; ++i) flusher.Hand(std::move(written[i]), kDir + "f" + std::to_string(i));
    {
      // Every thread is inside a flush before the caller waits.
      std::unique_lock<std::mutex> lock(gateMutex);
      ASSERT_TRUE(gateOpened.wait_for(lock, std::chrono::seconds(10), [&] { return held == NewFileFlusher::kThreads; }));
    }
    EXPECT_EQ(flusher.Wait().error, 0);
    EXPECT_EQ(files->FlushCalls(), kFiles);
    EXPECT_EQ(files->OpenHandleCount(), 0);
  }
  std::lock_guard<std::mutex> lock(twoThreads.mutex);
  EXPECT_EQ(twoThreads.flushThreads.count(caller), 1u) << "the caller flushed nothing while it waited";
  EXPECT_GE(twoThreads.flushThreads.size(), 2u) << "the flusher's own threads flushed nothing";
}

// Tests that a large file goes before the smaller ones waiting, and large
// ones keep the order they came in: with the flusher's threads held inside
// their flushes, what the caller flushes while it waits, in turn, is the
// large files first. Its flush writes the most data back, and behind a queue
// of small files it began only once the copy had ended.
TEST_F(FlusherWaitTest, LargeFilesAreFlushedBeforeTheSmallerOnesWaiting) {
  Use(true);
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex gateMutex;
  std::condition_variable gateOpened;
  int held = 0;
  std::vector<std::string> callerOrder;
  twoThreads.beforeFlushOf = [&](const std::string& path) {
    std::unique_lock<std::mutex> lock(gateMutex);
    if (std::this_thread::get_id() == caller) {
      callerOrder.push_back(path.substr(kDir.size()));
      gateOpened.notify_all();
      return;
    }
    ++held;
    gateOpened.notify_all();
    // Held until the caller has flushed everything that waited.
    gateOpened.wait_for(lock, std::chrono::seconds(3), [&] { return callerOrder.size() == 5; });
  };
  constexpr std::uint64_t kLarge = NewFileFlusher::kEarlyBytes;
  const std::vector<std::pair<std::string, std::uint64_t>> handed = {
      {"s0", 10}, {"s1", 10}, {"s2", 10}, {"s3", 10},  // one for each held thread
      {"s4", 10}, {"s5", kLarge - 1}, {"L6", kLarge}, {"s7", 0}, {"L8", 150'000'000}};
  static_assert(NewFileFlusher::kThreads == 4, "the first four files are the held threads'");
  {
    NewFileFlusher flusher(*files);
    for (std::size_t i = 0; i < handed.size(); ++i) {
      flusher.Hand(Written(handed[i].first, Contents(static_cast<int>(i))), kDir + handed[i].first, handed[i].second);
      if (i + 1 == NewFileFlusher::kThreads) {
        // Every thread is inside a flush before the rest are handed over.
        std::unique_lock<std::mutex> lock(gateMutex);
        ASSERT_TRUE(gateOpened.wait_for(lock, std::chrono::seconds(10), [&] { return held == NewFileFlusher::kThreads; }));
      }
    }
    EXPECT_EQ(flusher.Wait().error, 0);
    EXPECT_EQ(files->FlushCalls(), static_cast<int>(handed.size()));
  }
  EXPECT_EQ(callerOrder, (std::vector<std::string>{"L6", "L8", "s4", "s5", "s7"}));
}

INSTANTIATE_TEST_SUITE_P(Threads, NewFileFlusherTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnThreadsOfItsOwn" : "OnTheCallersThread";
                         });

}  // namespace
