#include "core/RunState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Phase = RunState::Phase;

// Tests that a close by the user during the wait wins for good: the copy
// never starts, and the worker's end posts no close nobody waits for.
TEST(RunState, UserCloseDuringTheWaitStopsTheCopyFromStarting) {
  RunState run;
  EXPECT_TRUE(run.RequestUserClose());
  EXPECT_FALSE(run.BeginCopy());
  EXPECT_FALSE(run.FinishWorker());
  EXPECT_FALSE(run.WorkerDone());
  EXPECT_EQ(run.phase(), Phase::ClosedByUser);
}

// Tests the other order: once the copy has started, a close by the user is
// refused until the worker has finished, and allowed afterwards.
TEST(RunState, CopyStartedFirstRefusesTheUserUntilTheWorkerIsDone) {
  RunState run;
  EXPECT_TRUE(run.BeginCopy());
  EXPECT_FALSE(run.RequestUserClose());
  EXPECT_EQ(run.phase(), Phase::Copying);
  EXPECT_TRUE(run.FinishWorker());
  EXPECT_TRUE(run.WorkerDone());
  EXPECT_TRUE(run.RequestUserClose());
  EXPECT_EQ(run.phase(), Phase::WorkerDone);
}

// Tests that a worker that ends before copying (a failure found during the
// start of its run) is done and lets the dialog close.
TEST(RunState, WorkerEndingBeforeTheCopyIsDone) {
  RunState run;
  EXPECT_TRUE(run.FinishWorker());
  EXPECT_TRUE(run.WorkerDone());
  EXPECT_FALSE(run.BeginCopy());
  EXPECT_TRUE(run.RequestUserClose());
}

// Tests the race itself on two real threads, many times over: exactly one
// of "the copy starts" and "the user closes" wins each run.
TEST(RunState, ExactlyOneSideWinsTheRace) {
  for (int round = 0; round < 2000; ++round) {
    RunState run;
    std::atomic<bool> go{false};
    bool copyStarted = false;
    bool userClosed = false;
    std::thread worker([&] {
      while (!go.load()) continue;
      copyStarted = run.BeginCopy();
    });
    std::thread user([&] {
      while (!go.load()) continue;
      userClosed = run.RequestUserClose();
    });
    go = true;
    worker.join();
    user.join();
    ASSERT_NE(copyStarted, userClosed) << "round " << round;
    EXPECT_EQ(run.phase(), copyStarted ? Phase::Copying : Phase::ClosedByUser);
  }
}

}  // namespace
