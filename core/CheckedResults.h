#pragma once
// The results of a delta's small patches, made and checked by the start-up
// while it read their bases: the worker writes each from here instead of
// applying its patch again. The start-up fills it before the worker
// starts; from then on only the worker uses it.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

class CheckedResults {
 public:
  // All results kept together stay below this many bytes, so memory does
  // not grow with the release.
  static constexpr std::size_t kBudget = 8u << 20;

  // Makes room for a result of `size` bytes within the budget; false when
  // it does not fit. Safe from several threads.
  bool Reserve(std::size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (size > kBudget - reserved_) return false;
    reserved_ += size;
    return true;
  }

  // Keeps `bytes`, the checked result of entry `index`, reserved before.
  void Keep(std::uint32_t index, std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_[index] = std::move(bytes);
  }

  // The result of entry `index`, handed out once; none when it was not made.
  std::optional<std::vector<std::uint8_t>> Take(std::uint32_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = results_.find(index);
    if (it == results_.end()) return std::nullopt;
    std::vector<std::uint8_t> bytes = std::move(it->second);
    results_.erase(it);
    return bytes;
  }

  std::size_t Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return results_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::size_t reserved_ = 0;
  std::map<std::uint32_t, std::vector<std::uint8_t>> results_;
};
