#pragma once
// The copy's progress as both threads see it. The worker publishes the bytes
// it has written after every write and never waits on the window thread for
// them; the dialog moves its bar to them on a timer of its own. Whoever sets
// the bar claims the position first, so the same position is not set twice.
#include <atomic>
#include <cstdint>
#include <optional>

// The dialog's timer period for the bar: a human pace. A position per write
// (one per 64 KB) would repaint the bar thousands of times for nothing.
inline constexpr std::uint32_t kProgressIntervalMs = 50;

class CopyProgress {
 public:
  // Worker, after every write once the bar has its range: the bytes done.
  void Publish(std::uint32_t done) { done_.store(done, std::memory_order_relaxed); }
  std::uint32_t Published() const { return done_.load(std::memory_order_relaxed); }

  // Either side, right before it sets the bar to `position`: false when the
  // bar already shows it (or is being set to it), so nothing needs sending.
  bool Claim(std::uint32_t position) { return shown_.exchange(position, std::memory_order_relaxed) != position; }

  // The dialog's timer tick: the position to set the bar to, or none when it
  // shows what the worker has published. None before the worker publishes,
  // so the bar keeps the range and the position the worker gave it first.
  std::optional<std::uint32_t> PositionToShow() {
    const std::uint32_t done = Published();
    if (!Claim(done)) return std::nullopt;
    return done;
  }

 private:
  std::atomic<std::uint32_t> done_{0};
  std::atomic<std::uint32_t> shown_{0};
};
