#pragma once
// The coding of a patch's streams: the steps a diff found, written as the
// header and streams of patch/PatchFormat.h, each stream coded the way that
// makes it smallest.
#include <cstdint>
#include <span>
#include <vector>

// The steps of a patch, before their coding.
struct PatchSteps {
  std::vector<std::uint32_t> addCounts;
  std::vector<std::uint32_t> insertCounts;
  std::vector<std::int64_t> moves;
  std::vector<std::uint8_t> add;
  std::vector<std::uint8_t> insert;

  void Push(std::int64_t addCount, std::int64_t insertCount, std::int64_t move) {
    // A step that writes nothing only moves: its move joins the previous one.
    if (addCount == 0 && insertCount == 0 && !moves.empty()) {
      moves.back() += move;
      return;
    }
    addCounts.push_back(static_cast<std::uint32_t>(addCount));
    insertCounts.push_back(static_cast<std::uint32_t>(insertCount));
    moves.push_back(move);
  }
};

// The patch of `steps`, which turn `base` into `result`.
std::vector<std::uint8_t> EncodePatch(const PatchSteps& steps, std::span<const std::uint8_t> base,
                                      std::span<const std::uint8_t> result);

// The patch of `steps` with its streams stored, as a delta image coded
// whole carries it (patch/ContainerCoding.h): with the insert bytes stored,
// and with them coded by the insert model, which finds repeats in the
// result's bytes before them (empty when that is not smaller).
struct StoredPatches {
  std::vector<std::uint8_t> insertsStored;
  std::vector<std::uint8_t> insertsCoded;
};
StoredPatches EncodeStoredPatches(const PatchSteps& steps, std::span<const std::uint8_t> base,
                                  std::span<const std::uint8_t> result);

// `bytes` as raw deflate at the highest level. Throws PackError when zlib fails.
std::vector<std::uint8_t> DeflateBest(std::span<const std::uint8_t> bytes);
