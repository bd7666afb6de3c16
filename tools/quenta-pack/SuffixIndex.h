#pragma once
// The base file's suffixes in sorted order (libdivsufsort), and the longest
// match of a piece of the result among them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class SuffixIndex {
 public:
  // Sorts the suffixes of `base`, which must outlive the index. Needs four
  // bytes a base byte. Throws PackError when the sort fails.
  explicit SuffixIndex(std::span<const std::uint8_t> base);

  // The length of the longest prefix of `query` found in the base, and in
  // `position` where (0 when nothing matches).
  std::int64_t Longest(const std::uint8_t* query, std::size_t querySize, std::int64_t& position) const;

 private:
  std::size_t At(std::size_t i) const { return static_cast<std::size_t>(order_[i]); }
  std::size_t Common(std::size_t at, const std::uint8_t* query, std::size_t querySize, std::size_t known) const;

  std::span<const std::uint8_t> base_;
  std::vector<std::int32_t> order_;
};
