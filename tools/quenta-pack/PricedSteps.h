#pragma once
// A second way to find a patch's steps, which suits text: exact matches
// only, each taken where it saves more than it costs to code. The walk of
// MatchSearch.h takes the longest match wherever it beats the current
// alignment, so in rewritten text it leaps far for a few bytes and back;
// here a far match has to pay for its move and counts, while a match that
// resumes the current alignment (after an insertion, a deletion or a
// replacement) costs little.
#include <cstddef>
#include <cstdint>
#include <span>

#include "PatchStreams.h"
#include "SuffixIndex.h"

// The steps that turn `base` (sorted in `index`) into `result`, chosen by
// prices learnt from `guide`, steps of the same two files found another way
// (their statistics stand for what the coders will see). Throws
// std::bad_alloc when memory runs out.
PatchSteps FindPricedSteps(const SuffixIndex& index, std::span<const std::uint8_t> base,
                           std::span<const std::uint8_t> result, const PatchSteps& guide);
