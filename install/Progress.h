#pragma once
// The progress bar of the file installation pass.
#include <cstdint>

#include "core/RunState.h"
#include "platform/Platform.h"

// The worker never waits on the window thread for progress while it copies:
// a synchronous send of every position cost more than the copy itself (about
// 8 ms a send under Wine, the worker standing still meanwhile). It publishes
// the bytes written after every write on the run state, and the dialog moves
// its bar there on a timer of its own (kProgressIntervalMs, core/CopyProgress).
// The worker itself sends only what comes before the copy (show the bar, the
// range, position 0) and the position of every byte written right before any
// message box of the pass and at the end of the entry loop, where it stops
// anyway: a prompt never stands over a stale bar, and the bar is full when the
// copy is over.
class ProgressBar {
 public:
  ProgressBar(platform::Platform& sys, RunState& run) : sys_(sys), run_(run) {}

  // Shows the bar, sets its range to 0..total and its position to 0.
  void Start(std::uint32_t total);

  // Counts bytes written and publishes them for the dialog's timer; sends
  // nothing. Nothing is published before Start.
  void Advance(std::uint32_t bytes);

  // Sends the position of every byte counted when the worker has not sent
  // it yet; the dialog's timer then leaves it alone.
  void Flush();

  std::uint32_t Done() const { return done_; }

 private:
  void Send();

  platform::Platform& sys_;
  RunState& run_;
  bool started_ = false;
  std::uint32_t done_ = 0;
  std::uint32_t sent_ = 0;
};
