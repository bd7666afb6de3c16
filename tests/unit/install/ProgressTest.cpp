// Tests of the progress rule: the worker publishes, the dialog's timer shows.
#include "install/Progress.h"

#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"

namespace {

using Positions = std::vector<std::intptr_t>;

// Tests that the worker's writes only publish their bytes: the dialog's
// timer shows each new count once, and a position the worker has set itself
// (before a box, at the end) is not set again by the timer, nor sent twice.
TEST(ProgressBarTest, WritesPublishAndOnlyAFlushSends) {
  fake::FakePlatform fake;
  RunState run;
  ProgressBar bar(fake.platform, run);
  bar.Advance(5);  // before the bar has its range: nothing for the timer
  EXPECT_EQ(run.progress.PositionToShow(), std::nullopt);

  bar.Start(1000);
  EXPECT_EQ(fake.ui.ProgressRange(), 1000);
  EXPECT_EQ(run.progress.PositionToShow(), std::nullopt);  // the worker's 0 stands
  bar.Advance(100);
  bar.Advance(200);
  EXPECT_EQ(run.progress.PositionToShow(), 300u);
  EXPECT_EQ(run.progress.PositionToShow(), std::nullopt);
  EXPECT_EQ(fake.ui.ProgressPositions(), (Positions{0}));

  bar.Advance(50);
  bar.Flush();
  bar.Flush();
  EXPECT_EQ(fake.ui.ProgressPositions(), (Positions{0, 350}));
  EXPECT_EQ(run.progress.PositionToShow(), std::nullopt);
}

// Tests that a flush after the timer has shown the count still sends it:
// only the worker's own send guarantees the bar before a box opens.
TEST(ProgressBarTest, FlushSendsWhatOnlyTheTimerShowed) {
  fake::FakePlatform fake;
  RunState run;
  ProgressBar bar(fake.platform, run);
  bar.Start(1000);
  bar.Advance(400);
  EXPECT_EQ(run.progress.PositionToShow(), 400u);
  bar.Flush();
  EXPECT_EQ(fake.ui.ProgressPositions(), (Positions{0, 400}));
}

}  // namespace
