#pragma once
// A percent-done line on stderr ("packing:  42 % (108 of 256 MiB)"), drawn
// only when enabled, which the commands make it when stderr is a terminal.
#include <cstdint>
#include <string>
#include <utility>

class Progress {
 public:
  // `total` bytes make 100 %; `label` names the work. Draws nothing when
  // `enabled` is false.
  Progress(std::string label, std::uint64_t total, bool enabled)
      : label_(std::move(label)), total_(total), enabled_(enabled) {}
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // Records `bytes` more done; redraws when the whole percent changes.
  void Advance(std::uint64_t bytes);

 private:
  std::string label_;
  std::uint64_t total_;
  std::uint64_t done_ = 0;
  int shownPercent_ = -1;
  bool enabled_;
};
