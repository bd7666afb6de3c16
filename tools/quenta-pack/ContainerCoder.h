#pragma once
// The packer's side of a delta image coded whole (patch/ContainerCoding.h).
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The coded block for the plain container `container` (its tables and
// data), which expands back to it byte for byte (checked here). None when the
// container holds what the stream has no place for: an entry that is not a
// patch with every stream stored, more than the Updater expands, tables that
// would not come back the same.
std::optional<std::vector<std::uint8_t>> CodeContainer(std::span<const std::uint8_t> container);
