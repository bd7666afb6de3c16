#pragma once
// Picks, for a file of the new release, the file of the base release a patch
// should read when that is not (only) the file of the same name: a renamed,
// moved or split file. It compares a sample of each file's content: the
// hashes of the places where a rolling hash over the last bytes hits a
// pattern, which shift with the content, so an insertion moves them and
// changes none but its own.
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

class BaseChooser {
 public:
  // Takes the sample of base file `index` (the caller's numbering).
  void AddBase(std::size_t index, std::span<const std::uint8_t> bytes);

  struct Choice {
    std::size_t index = 0;   // valid when shared != 0
    std::size_t shared = 0;  // sample points of `bytes` that base holds
    std::size_t points = 0;  // sample points of `bytes`
  };
  // The base file that holds the most sample points of `bytes` (the
  // smallest of equals), and in `sameNameShared` how many base `sameName`
  // (SIZE_MAX: none) holds.
  Choice Best(std::span<const std::uint8_t> bytes, std::size_t sameName, std::size_t& sameNameShared);

 private:
  std::vector<std::pair<std::uint64_t, std::uint32_t>> points_;  // (point, base index), once per base
  std::vector<std::size_t> sizes_;  // by base index
  bool sorted_ = true;
};

// The sample points of `bytes`, about one every 256 bytes, in order.
std::vector<std::uint64_t> SamplePoints(std::span<const std::uint8_t> bytes);
