// Tests of the mover that puts old files into their backup slots ahead of
// the copy: on the caller's thread for a file system that takes one thread,
// on a thread of its own for one that takes two.
#include "undo/AsideMover.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/FakeFileSystem.h"

namespace {

using fake::FileOp;

const std::string kDir = "C:\\Programme\\Kalmtor\\";

// The fake as a file system that takes calls from two threads. Only the
// mover calls it until the test has stopped the mover.
class TwoThreadFiles : public fake::FakeFileSystem {
 public:
  bool TakesCallsFromTwoThreads() const override { return true; }
};

class AsideMoverTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    files = GetParam() ? static_cast<fake::FakeFileSystem*>(&twoThreads) : &oneThread;
    files->AddDirectory(kDir + "~alt");
    for (int i = 0; i < 40; ++i) {
      const std::string name = "Daten\\f" + std::to_string(i) + ".dat";
      files->AddFile(kDir + name, "old " + std::to_string(i));
      moves.push_back({kDir + name, kDir + "~alt\\" + std::to_string(i)});
    }
  }

  fake::FakeFileSystem oneThread;
  TwoThreadFiles twoThreads;
  fake::FakeFileSystem* files = nullptr;
  std::vector<AsideMover::Move> moves;
};

// Tests that every file is tried once in order and ends in its slot, and
// that a file that cannot be moved (held by another program, or a move that
// fails) is reported as not moved and stays where it was.
TEST_P(AsideMoverTest, MovesEachFileOnceAndReportsTheOnesLeft) {
  files->HoldOpen(moves[7].target, platform::kGenericRead, platform::kFileShareRead);
  files->InjectFault(FileOp::Move, moves[30].target, platform::kErrorAccessDenied, 1);
  {
    AsideMover mover(*files, moves);
    for (std::size_t i = 0; i < moves.size(); ++i) EXPECT_EQ(mover.Moved(i), i != 7 && i != 30) << i;
  }
  std::vector<std::string> tried;
  for (const std::string& call : files->Log())
    if (call.rfind("move ", 0) == 0) tried.push_back(call.substr(5));
  ASSERT_EQ(tried.size(), moves.size());
  for (std::size_t i = 0; i < moves.size(); ++i) {
    EXPECT_EQ(tried[i], moves[i].target);
    const bool left = i == 7 || i == 30;
    EXPECT_EQ(files->Exists(moves[i].target), left) << i;
    EXPECT_EQ(files->Contents(left ? moves[i].target : moves[i].backup), "old " + std::to_string(i));
  }
}

// Tests that after Stop nothing moves any more and every file is in exactly
// one place, and that asking about a move never tried does not wait.
TEST_P(AsideMoverTest, StopEndsTheMovesAndNoAnswerWaits) {
  AsideMover mover(*files, moves);
  mover.Stop();
  const std::size_t callsAfterStop = files->Log().size();
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const bool moved = mover.Moved(i);
    EXPECT_NE(files->Exists(moves[i].target), files->Exists(moves[i].backup)) << i;
    EXPECT_EQ(moved, files->Exists(moves[i].backup)) << i;
  }
  EXPECT_EQ(files->Log().size(), callsAfterStop);
}

INSTANTIATE_TEST_SUITE_P(Threads, AsideMoverTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "OnAThreadOfItsOwn" : "OnTheCallersThread";
                         });

}  // namespace
