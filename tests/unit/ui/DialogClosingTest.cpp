#include "ui/DialogClosing.h"

#include <gtest/gtest.h>

#include "platform/fake/FakeProcesses.h"

namespace {

using Phase = RunState::Phase;

struct ClosingCase {
  const char* name;
  Phase phase;      // where the run stands when the close arrives
  bool loaded;      // the process-listing library was loaded at start-up
  bool closes;      // the dialog ends
  bool freed;       // the library is freed on the way
};

// Brings a run into `phase` the way the two threads do.
void Reach(RunState& run, Phase phase) {
  if (phase == Phase::Copying || phase == Phase::WorkerDone) {
    ASSERT_TRUE(run.BeginCopy());
  }
  if (phase == Phase::WorkerDone) {
    ASSERT_TRUE(run.FinishWorker(WorkerOutcome{}));
  }
  if (phase == Phase::ClosedByUser) {
    ASSERT_TRUE(run.RequestUserClose());
  }
  ASSERT_EQ(run.CurrentPhase(), phase);
}

class DialogClosingTest : public testing::TestWithParam<ClosingCase> {
 protected:
  void SetUp() override {
    Reach(run, GetParam().phase);
    if (GetParam().loaded) {
      state.m_hProcessLib = modules.Load("PSAPI");
      ASSERT_NE(state.m_hProcessLib, 0u);
    }
  }

  fake::FakeModules modules;
  UpdateDialogState state;
  RunState run;
};

// Tests the cancel path in every phase of a run: the library is freed only
// after the worker has finished, a close by the user during the copy is
// refused, and the worker's own close always goes through.
TEST_P(DialogClosingTest, CancelClosesAndFreesAsThePhaseAllows) {
  const ClosingCase& c = GetParam();
  const platform::ModuleHandle library = state.m_hProcessLib;

  EXPECT_EQ(CloseOnCancel(state, run, modules), c.closes);

  EXPECT_EQ(modules.FreeCount(), c.freed ? 1 : 0);
  EXPECT_EQ(modules.Loaded().empty(), !c.loaded || c.freed);
  EXPECT_EQ(state.m_hProcessLib, c.freed ? 0 : library);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, DialogClosingTest,
    testing::Values(ClosingCase{"UserCloseWhileWaitingForPrograms", Phase::Waiting, true, true, false},
                    ClosingCase{"UserCloseWhileCopying", Phase::Copying, true, false, false},
                    ClosingCase{"WorkerCloseAfterItsRun", Phase::WorkerDone, true, true, true},
                    ClosingCase{"WorkerCloseWithoutProcessLibrary", Phase::WorkerDone, false, true, false},
                    ClosingCase{"SecondUserCloseAfterTheFirstWon", Phase::ClosedByUser, true, true, false},
                    ClosingCase{"UserCloseBeforeAnythingLoaded", Phase::Waiting, false, true, false}),
    [](const testing::TestParamInfo<ClosingCase>& info) { return std::string(info.param.name); });

// Tests that a second cancel (the user's Escape racing the worker's WM_CLOSE)
// does not free the library twice.
TEST(DialogClosing, SecondCancelDoesNotFreeAgain) {
  fake::FakeModules modules;
  UpdateDialogState state;
  RunState run;
  state.m_hProcessLib = modules.Load("KERNEL32");
  ASSERT_NE(state.m_hProcessLib, 0u);
  ASSERT_TRUE(run.BeginCopy());
  ASSERT_TRUE(run.FinishWorker(WorkerOutcome{}));

  EXPECT_TRUE(CloseOnCancel(state, run, modules));
  EXPECT_TRUE(CloseOnCancel(state, run, modules));
  EXPECT_EQ(modules.FreeCount(), 1);
}

}  // namespace
