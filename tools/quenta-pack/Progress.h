#pragma once
// Percent-done line on stderr, drawn only when stderr is a terminal.
#include <cstdint>

class Progress {
 public:
  // `total` bytes make 100 %. Draws nothing when `enabled` is false.
  Progress(std::uint64_t total, bool enabled) : total_(total), enabled_(enabled) {}
  ~Progress();
  // Records `bytes` more done; redraws when the whole percent changes.
  void advance(std::uint64_t bytes);

 private:
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  int shownPercent_ = -1;
  bool enabled_;
};
