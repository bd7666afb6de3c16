#pragma once
// The base file's suffixes in sorted order (libdivsufsort), and the longest
// match of a piece of the result among them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class SuffixIndex {
 public:
  // Sorts the suffixes of `base`, which must outlive the index: four bytes
  // a base byte. `keyBits` (8 to 24) sizes the table that narrows each
  // search to the suffixes sharing the query's first bits; 0 takes 16 bits
  // (256 KiB), or 22 (16 MiB) for a base over 16 MiB. Throws PackError when
  // the sort fails, std::bad_alloc when memory runs out.
  explicit SuffixIndex(std::span<const std::uint8_t> base, int keyBits = 0);

  // The length of the longest prefix of `query` found in the base, and in
  // `position` where (some place in the base when nothing matches, 0 for
  // an empty base). Of equally long matches it gives the first suffix in
  // sorted order not below the query, so the answer depends on the query
  // alone, not on how the search went.
  std::int64_t Longest(const std::uint8_t* query, std::size_t querySize, std::int64_t& position) const;

 private:
  std::size_t At(std::size_t i) const { return static_cast<std::size_t>(order_[i]); }
  std::size_t Common(std::size_t at, const std::uint8_t* query, std::size_t querySize, std::size_t known) const;
  bool Below(std::size_t at, std::size_t common, const std::uint8_t* query, std::size_t querySize) const;
  std::size_t KeyAt(const std::uint8_t* bytes, std::size_t size) const;

  // Memory in pages as large as the system offers: the search reads the
  // order at random, and small pages cost a table walk on most reads.
  class LargePages {
   public:
    explicit LargePages(std::size_t count);
    ~LargePages();
    LargePages(const LargePages&) = delete;
    LargePages& operator=(const LargePages&) = delete;
    std::int32_t* Data() const { return data_; }

   private:
    std::int32_t* data_ = nullptr;
  };

  std::span<const std::uint8_t> base_;
  LargePages orderPages_;
  std::span<std::int32_t> order_;

  // Where the suffixes with each key begin in `order_`: a key is the first
  // `keyBits_` bits of a suffix, read as zeros past the base's end (so the
  // short last suffixes lead the table's range of theirs, as they sort).
  int keyBits_;
  std::vector<std::uint32_t> keyStart_;
};
