// Tests of the copy's progress as the dialog's timer reads it.
#include "core/CopyProgress.h"

#include <gtest/gtest.h>

namespace {

// Tests that each tick shows a published count once: nothing before the
// worker publishes, nothing again until the count changes, and nothing for
// a count another side has claimed first.
TEST(CopyProgressTest, TicksShowEachNewCountOnce) {
  CopyProgress progress;
  EXPECT_EQ(progress.PositionToShow(), std::nullopt);
  progress.Publish(300);
  EXPECT_EQ(progress.PositionToShow(), 300u);
  EXPECT_EQ(progress.PositionToShow(), std::nullopt);
  progress.Publish(300);
  EXPECT_EQ(progress.PositionToShow(), std::nullopt);
  progress.Publish(700);
  EXPECT_TRUE(progress.Claim(700));
  EXPECT_EQ(progress.PositionToShow(), std::nullopt);
  EXPECT_FALSE(progress.Claim(700));
}

}  // namespace
