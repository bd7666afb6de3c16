// Tests of the progress bar's pace on the fake clock.
#include "install/Progress.h"

#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"

namespace {

using Positions = std::vector<std::intptr_t>;

constexpr std::uint64_t kWrapMs = std::uint64_t{1} << 32;  // GetTickCount is back at 0 here

// Tests that the pace is measured by the 32-bit difference of tick counts:
// across the wrap to 0 (49.7 days after start-up) a position still waits its
// 50 ms, and not longer.
TEST(ProgressBarTest, PaceHoldsAcrossTheTickCountWrap) {
  fake::FakePlatform fake;
  ProgressBar bar(fake.platform);
  fake.system.SetNowMs(kWrapMs - 20);
  bar.Start(1000);
  EXPECT_EQ(fake.ui.ProgressPositions(), (Positions{0}));

  fake.system.SetNowMs(kWrapMs + 20);  // tick 20, 40 ms after the last position
  bar.Advance(100);
  EXPECT_EQ(fake.ui.ProgressPositions(), (Positions{0}));

  fake.system.SetNowMs(kWrapMs + 30);  // 50 ms after it
  bar.Advance(100);
  EXPECT_EQ(fake.ui.ProgressPositions(), (Positions{0, 200}));
}

}  // namespace
