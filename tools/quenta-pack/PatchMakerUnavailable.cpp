// The Windows build: no suffix sorter, so no patches; the message says where
// delta updates are made.
#include "ContainerCoder.h"
#include "PackError.h"
#include "PatchMaker.h"

bool CanMakePatches() { return false; }

std::vector<std::uint8_t> MakePatch(std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                                    StoredPatches*) {
  throw PackError("this build of quenta-pack cannot make delta updates (--base); make them with the Linux build");
}

std::vector<std::uint8_t> DeflateRaw(std::span<const std::uint8_t>) { return MakePatch({}, {}); }

std::optional<std::vector<std::uint8_t>> CodeContainer(std::span<const std::uint8_t>) { return std::nullopt; }
