#include "BaseChooser.h"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace {

// A table of fixed random-looking numbers, one for each byte value (a
// 64-bit mix of the value), for the rolling hash.
constexpr std::array<std::uint64_t, 256> MakeGear() {
  std::array<std::uint64_t, 256> gear{};
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (std::uint64_t& g : gear) {
    x += 0x9E3779B97F4A7C15u;
    std::uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    g = z ^ (z >> 31);
  }
  return gear;
}
constexpr std::array<std::uint64_t, 256> kGear = MakeGear();
// The top 8 bits zero: a point every 256 bytes on average; the hash then
// depends on the last 64 bytes only, so equal runs give equal points.
constexpr std::uint64_t kPointMask = 0xFF00000000000000u;

}  // namespace

std::vector<std::uint64_t> SamplePoints(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint64_t> points;
  points.reserve(bytes.size() / 256 + 1);
  std::uint64_t hash = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    hash = (hash << 1) + kGear[bytes[i]];
    if (i >= 63 && (hash & kPointMask) == 0) points.push_back(hash);
  }
  return points;
}

void BaseChooser::AddBase(std::size_t index, std::span<const std::uint8_t> bytes) {
  std::vector<std::uint64_t> points = SamplePoints(bytes);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  for (const std::uint64_t point : points) points_.emplace_back(point, static_cast<std::uint32_t>(index));
  sorted_ = points.empty() && sorted_;
  if (sizes_.size() <= index) sizes_.resize(index + 1);
  sizes_[index] = bytes.size();
}

BaseChooser::Choice BaseChooser::Best(std::span<const std::uint8_t> bytes, std::size_t sameName,
                                      std::size_t& sameNameShared) {
  if (!sorted_) std::sort(points_.begin(), points_.end());
  sorted_ = true;
  const std::vector<std::uint64_t> points = SamplePoints(bytes);
  std::unordered_map<std::size_t, std::size_t> shared;
  for (const std::uint64_t point : points) {
    auto at = std::lower_bound(points_.begin(), points_.end(), std::make_pair(point, std::uint32_t{0}));
    for (; at != points_.end() && at->first == point; ++at) ++shared[at->second];
  }
  Choice best;
  best.points = points.size();
  // Of equals the smallest: the patch maker's time and memory grow with the base.
  const auto better = [&](std::size_t index, std::size_t count) {
    if (count != best.shared) return count > best.shared;
    if (sizes_[index] != sizes_[best.index]) return sizes_[index] < sizes_[best.index];
    return index < best.index;
  };
  for (const auto& [index, count] : shared)
    if (better(index, count)) best = {index, count, best.points};
  const auto same = shared.find(sameName);
  sameNameShared = same == shared.end() ? 0 : same->second;
  return best;
}
