/*
 * Redraws one stderr line in place with a carriage return, and ends it with a newline when
 * destroyed if anything was drawn.
 */
#include "Progress.h"

#include <cstdio>

Progress::~Progress() {
  if (enabled_ && shownPercent_ >= 0) std::fputs("\n", stderr);
}

void Progress::Advance(std::uint64_t bytes) {
  done_ += bytes;
  if (!enabled_) return;
  // A zero total counts as done at once; 50 of 200 bytes gives 25.
  const int percent = total_ == 0 ? 100 : static_cast<int>(done_ * 100 / total_);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  std::fprintf(stderr, "\r%s: %3d %% (%llu of %llu MiB)", label_.c_str(), percent,
               static_cast<unsigned long long>(done_ >> 20), static_cast<unsigned long long>(total_ >> 20));
  std::fflush(stderr);
}
