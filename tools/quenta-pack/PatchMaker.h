#pragma once
// Makes a patch (patch/PatchFormat.h) that turns one file into another: a
// suffix-sorting diff in the manner of Percival's bsdiff, its steps coded by
// PatchStreams.h. The Linux build sorts with libdivsufsort; the Windows
// build has no sorter and makes no patches (CanMakePatches).
#include <cstdint>
#include <span>
#include <vector>

#include "PatchStreams.h"

// False in a build of the tool that cannot make patches.
bool CanMakePatches();

// The patch from `base` to `result` (an empty base: `result` compressed).
// Throws PackError when `base` has 2 GiB or more or `result` 1 GiB or more,
// or when this build cannot make patches. Needs memory of about five times
// `base` plus three times `result`; for text up to 16 MiB, nine times
// `base` plus four times `result`. `stored`, when given, receives the same
// steps with their streams stored (PatchStreams.h).
std::vector<std::uint8_t> MakePatch(std::span<const std::uint8_t> base, std::span<const std::uint8_t> result,
                                    StoredPatches* stored = nullptr);

// `bytes` as raw deflate at the highest level (a delta image's container
// tables). Throws PackError in a build that cannot make patches.
std::vector<std::uint8_t> DeflateRaw(std::span<const std::uint8_t> bytes);
