#pragma once
// The search side of the patch maker: a walk over the new file that finds,
// for each stretch, an aligned region of the old file that mostly matches
// (its bytes added) and the new bytes between such regions (inserted), in
// the manner of Percival's bsdiff.
#include <cstddef>
#include <cstdint>
#include <span>

#include "PatchStreams.h"
#include "SuffixIndex.h"

// How a walk is shared among threads. For a result larger than
// `sharedAbove`, helpers on the other threads search parts of the result
// ahead of the walk, which takes their answers; the steps are the same
// whatever the number of threads.
struct WalkSharing {
  std::size_t sharedAbove = 16 << 20;
  unsigned threads = 0;  // 0: one a core
};

// The steps that turn `base` (sorted in `index`) into `result`. `slack`:
// how many more bytes a new match must reach than the current alignment
// before the walk leaves that alignment for it. Throws std::bad_alloc when
// memory runs out.
PatchSteps FindSteps(const SuffixIndex& index, std::span<const std::uint8_t> base,
                     std::span<const std::uint8_t> result, std::int64_t slack, const WalkSharing& sharing = {});
