#include "core/RunState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace {

using Phase = RunState::Phase;

// Tests that a close by the user during the wait wins for good: the copy
// never starts, and the worker's end posts no close nobody waits for.
TEST(RunState, UserCloseDuringTheWaitStopsTheCopyFromStarting) {
  RunState run;
  EXPECT_TRUE(run.RequestUserClose());
  EXPECT_FALSE(run.BeginCopy());
  EXPECT_FALSE(run.FinishWorker(WorkerOutcome{}));
  EXPECT_FALSE(run.WorkerDone());
  EXPECT_EQ(run.CurrentPhase(), Phase::ClosedByUser);
}

// Tests the other order: once the copy has started, a close by the user is
// refused until the worker has finished, and allowed afterwards.
TEST(RunState, CopyStartedFirstRefusesTheUserUntilTheWorkerIsDone) {
  RunState run;
  EXPECT_TRUE(run.BeginCopy());
  EXPECT_FALSE(run.RequestUserClose());
  EXPECT_EQ(run.CurrentPhase(), Phase::Copying);
  EXPECT_TRUE(run.FinishWorker(WorkerOutcome{}));
  EXPECT_TRUE(run.WorkerDone());
  EXPECT_TRUE(run.RequestUserClose());
  EXPECT_EQ(run.CurrentPhase(), Phase::WorkerDone);
}

// Tests that a worker that ends before copying (a failure found during the
// start of its run) is done and lets the dialog close.
TEST(RunState, WorkerEndingBeforeTheCopyIsDone) {
  RunState run;
  EXPECT_TRUE(run.FinishWorker(WorkerOutcome{}));
  EXPECT_TRUE(run.WorkerDone());
  EXPECT_FALSE(run.BeginCopy());
  EXPECT_TRUE(run.RequestUserClose());
}

// Tests that each ending is recorded once and the first one stays: the
// steps of both threads in an order, then the exit code the process ends
// with.
struct EndingCase {
  const char* name;
  std::function<void(RunState&)> steps;
  ExitCode code;
  Phase phase;
};

class RunStateEndingTest : public testing::TestWithParam<EndingCase> {};

// Tests that the first ending recorded decides the exit code.
TEST_P(RunStateEndingTest, TheFirstEndingDecidesTheExitCode) {
  RunState run;
  GetParam().steps(run);
  EXPECT_EQ(run.EndCode(), GetParam().code);
  EXPECT_EQ(run.CurrentPhase(), GetParam().phase);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, RunStateEndingTest,
    testing::Values(
        EndingCase{"CloseDuringTheWaitThenTheWaitGivesUp",
                   [](RunState& r) {
                     r.RequestUserClose();
                     r.FinishWorker(WorkerOutcome{.programsRunning = true});
                   },
                   ExitCode::kCancelled, Phase::ClosedByUser},
        EndingCase{"WaitGivesUpThenTheCloseArrives",
                   [](RunState& r) {
                     r.FinishWorker(WorkerOutcome{.programsRunning = true});
                     r.RequestUserClose();
                   },
                   ExitCode::kProgramsRunning, Phase::WorkerDone},
        EndingCase{"CopyEndsWithSkippedEntries",
                   [](RunState& r) {
                     r.BeginCopy();
                     r.RequestUserClose();
                     r.FinishWorker(WorkerOutcome{.passedOver = 1});
                     r.RequestUserClose();
                   },
                   ExitCode::kEntriesSkipped, Phase::WorkerDone},
        EndingCase{"StartupRefusalThenItsOwnClose",
                   [](RunState& r) {
                     r.EndStartup(ExitCode::kWindowsTooOld);
                     r.RequestUserClose();
                   },
                   ExitCode::kWindowsTooOld, Phase::StartupEnded},
        EndingCase{"SilentLoginAnswerStaysOverTheGatesCancel",
                   [](RunState& r) {
                     r.EndStartup(ExitCode::kNoAdminRights);
                     r.EndStartup(ExitCode::kCancelled);
                     r.RequestUserClose();
                   },
                   ExitCode::kNoAdminRights, Phase::StartupEnded},
        EndingCase{"UserCloseOfADialogWithoutPayload", [](RunState& r) { r.RequestUserClose(); },
                   ExitCode::kCancelled, Phase::ClosedByUser}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// Tests the race of the worker's ending against a close by the user on two
// real threads: whichever wins decides the exit code, and the other side
// learns that it lost.
TEST(RunState, WorkerEndingAndUserCloseRaceForTheExitCode) {
  for (int round = 0; round < 2000; ++round) {
    RunState run;
    std::atomic<bool> go{false};
    bool workerRecorded = false;
    std::thread worker([&] {
      while (!go.load()) continue;
      workerRecorded = run.FinishWorker(WorkerOutcome{.programsRunning = true});
    });
    std::thread user([&] {
      while (!go.load()) continue;
      run.RequestUserClose();
    });
    go = true;
    worker.join();
    user.join();
    ASSERT_EQ(run.EndCode(), workerRecorded ? ExitCode::kProgramsRunning : ExitCode::kCancelled) << round;
  }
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
    EXPECT_EQ(run.CurrentPhase(), copyStarted ? Phase::Copying : Phase::ClosedByUser);
  }
}

}  // namespace
