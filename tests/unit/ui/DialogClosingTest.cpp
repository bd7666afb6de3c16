#include "ui/DialogClosing.h"

#include <gtest/gtest.h>

#include "platform/fake/FakeProcesses.h"

namespace {

struct ClosingCase {
  const char* name;
  int workerDone;
  int copying;
  bool loaded;      // the process-listing library was loaded at start-up
  bool closes;      // the dialog ends
  bool freed;       // the library is freed on the way
};

class DialogClosingTest : public testing::TestWithParam<ClosingCase> {
 protected:
  void SetUp() override {
    state.m_bWorkerDone = GetParam().workerDone;
    state.m_bCopying = GetParam().copying;
    if (GetParam().loaded) {
      state.m_hProcessLib = modules.loadLibrary("PSAPI");
      ASSERT_NE(state.m_hProcessLib, 0u);
    }
  }

  fake::FakeModules modules;
  UpdateDialogState state;
};

// Tests the cancel path in every phase of a run: the library is freed only
// after the worker has finished, a close by the user during the copy is
// refused, and the worker's own close always goes through.
TEST_P(DialogClosingTest, CancelClosesAndFreesAsThePhaseAllows) {
  const ClosingCase& c = GetParam();
  const platform::ModuleHandle library = state.m_hProcessLib;

  EXPECT_EQ(MayCloseDialog(state), c.closes);
  EXPECT_EQ(CloseOnCancel(state, modules), c.closes);

  EXPECT_EQ(modules.freeCount(), c.freed ? 1 : 0);
  EXPECT_EQ(modules.loaded().empty(), !c.loaded || c.freed);
  EXPECT_EQ(state.m_hProcessLib, c.freed ? 0 : library);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, DialogClosingTest,
    testing::Values(
        ClosingCase{"UserCloseWhileWaitingForPrograms", 0, 0, true, true, false},
        ClosingCase{"UserCloseWhileCopying", 0, 1, true, false, false},
        ClosingCase{"WorkerCloseAfterSuccess", 1, 0, true, true, true},
        ClosingCase{"WorkerCloseAfterFailureDuringCopy", 1, 1, true, true, true},
        ClosingCase{"WorkerCloseWithoutProcessLibrary", 1, 0, false, true, false},
        ClosingCase{"UserCloseBeforeAnythingLoaded", 0, 0, false, true, false}),
    [](const testing::TestParamInfo<ClosingCase>& info) { return std::string(info.param.name); });

// Tests that a second cancel (the user's Escape racing the worker's WM_CLOSE)
// does not free the library twice.
TEST(DialogClosing, SecondCancelDoesNotFreeAgain) {
  fake::FakeModules modules;
  UpdateDialogState state;
  state.m_hProcessLib = modules.loadLibrary("KERNEL32");
  ASSERT_NE(state.m_hProcessLib, 0u);
  state.m_bWorkerDone = 1;

  EXPECT_TRUE(CloseOnCancel(state, modules));
  EXPECT_TRUE(CloseOnCancel(state, modules));
  EXPECT_EQ(modules.freeCount(), 1);
}

}  // namespace
