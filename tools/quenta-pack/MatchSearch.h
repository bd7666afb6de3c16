#pragma once
// The search side of the patch maker: a walk over the new file that finds,
// for each stretch, an aligned region of the old file that mostly matches
// (its bytes added) and the new bytes between such regions (inserted), in
// the manner of Percival's bsdiff.
#include <cstdint>
#include <span>

#include "PatchStreams.h"
#include "SuffixIndex.h"

// The steps that turn `base` (sorted in `index`) into `result`. `slack`:
// how many more bytes a new match must reach than the current alignment
// before the walk leaves that alignment for it.
PatchSteps FindSteps(const SuffixIndex& index, std::span<const std::uint8_t> base,
                     std::span<const std::uint8_t> result, std::int64_t slack);
