// The Windows build: no suffix sorter, so no patches; the message says where
// delta updates are made.
#include "PackError.h"
#include "PatchMaker.h"

bool CanMakePatches() { return false; }

std::vector<std::uint8_t> MakePatch(std::span<const std::uint8_t>, std::span<const std::uint8_t>) {
  throw PackError("this build of quenta-pack cannot make delta updates (--base); make them with the Linux build");
}

std::vector<std::uint8_t> DeflateRaw(std::span<const std::uint8_t>) { return MakePatch({}, {}); }
