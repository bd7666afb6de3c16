#pragma once
// Makes a patch (patch/PatchFormat.h) that turns one file into another: a
// suffix-sorting diff in the manner of Percival's bsdiff, the three streams
// compressed with zlib. The Linux build sorts with libdivsufsort; the Windows
// build has no sorter and makes no patches (CanMakePatches).
#include <cstdint>
#include <span>
#include <vector>

// False in a build of the tool that cannot make patches.
bool CanMakePatches();

// The patch from `base` to `result`. Throws PackError when either is larger
// than the format's 4 GiB - 1 bytes, or when this build cannot make patches.
// Needs memory of about five times `base` plus twice `result`.
std::vector<std::uint8_t> MakePatch(std::span<const std::uint8_t> base, std::span<const std::uint8_t> result);
