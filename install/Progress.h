#pragma once
// The progress bar of the file installation pass.
#include <cstdint>

#include "platform/Platform.h"

// Positions go out at a human pace, not after every write: each position is
// a synchronous send that repaints the bar, and one per 64 KB write cost more
// than the copy itself (about 4.6 ms a send under Wine). A position is sent
// after a write only when at least this long has passed since the last one
// sent; the last position always goes out at the end of the entry loop and
// before any message box of the pass, so a prompt never stands over a stale
// bar.
inline constexpr std::uint32_t kProgressIntervalMs = 50;

class ProgressBar {
 public:
  explicit ProgressBar(platform::Platform& sys) : sys_(sys) {}

  // Shows the bar, sets its range to 0..total and its position to 0.
  void Start(std::uint32_t total);

  // Counts bytes written and sends the position when the interval has
  // passed. Nothing is sent before Start.
  void Advance(std::uint32_t bytes);

  // Sends the position when the bar does not show it yet.
  void Flush();

  std::uint32_t Done() const { return done_; }

 private:
  void Send();

  platform::Platform& sys_;
  bool started_ = false;
  std::uint32_t done_ = 0;
  std::uint32_t shown_ = 0;
  std::uint32_t lastSentMs_ = 0;  // a tick count: compared by 32-bit difference
};
