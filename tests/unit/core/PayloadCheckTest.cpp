#include "core/PayloadCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Tests that the read-back runs once, on a thread of its own, and its
// refusal is what Refusal() gives, however often it is asked.
TEST(PayloadCheckTest, ReadsBackOnceBesideTheCaller) {
  const OpenedPayload payload;
  std::atomic<int> runs{0};
  std::thread::id where;
  PayloadCheck check(payload, [&](const OpenedPayload&) {
    ++runs;
    where = std::this_thread::get_id();
    return std::string("Eintrag 3 beschädigt");
  });
  EXPECT_EQ(check.Refusal(), "Eintrag 3 beschädigt");
  EXPECT_EQ(check.Refusal(), "Eintrag 3 beschädigt");
  EXPECT_EQ(runs.load(), 1);
  EXPECT_NE(where, std::this_thread::get_id());
}

}  // namespace
