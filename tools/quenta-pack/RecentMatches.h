#pragma once
// Where the bytes at a place of a file repeat bytes shortly before it: hash
// chains over the last `window` places (memory for the window only, however
// large the file), entered as the queries move on.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class RecentMatches {
 public:
  // `depth`: how many earlier places with the same first bytes are tried.
  RecentMatches(std::span<const std::uint8_t> bytes, std::uint32_t window, int depth);

  // The longest repeat at `at` of at most `most` bytes (0 when none of the
  // shortest length is found), and in `distance` how far back it starts.
  // `at` may fall back by a byte or two between calls, no more.
  std::size_t Longest(std::size_t at, std::size_t most, std::uint32_t& distance);

  // How many bytes at `at` repeat those `distance` back, at most `most`.
  std::size_t Length(std::size_t at, std::uint32_t distance, std::size_t most) const;

  static constexpr std::size_t kShortest = 4;

 private:
  void Enter(std::size_t upTo);
  std::uint32_t Hash(std::size_t at) const;

  std::span<const std::uint8_t> bytes_;
  std::uint32_t window_;
  int depth_;
  std::size_t entered_ = 0;
  std::vector<std::uint32_t> head_;      // a place + 1, 0 for none
  std::vector<std::uint32_t> previous_;  // by place modulo its size
  std::uint32_t mask_;
};
