#pragma once
// Writes a packed Updater: the stub's bytes, then the payload container in a
// section of its own, streamed file by file through a fixed buffer.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "SourceTree.h"
#include "VersionResource.h"

struct BuildRequest {
  std::filesystem::path stub;
  std::filesystem::path from;
  std::optional<std::filesystem::path> order;
  std::optional<std::uint64_t> capacity;  // default: the data size
  std::optional<FourPartVersion> version;  // default: the stub's version stays
  std::filesystem::path output;
  bool showProgress = false;
};

// Builds the Updater `request.output`. Throws PackError for every bad input or
// I/O failure; the output file is then neither created nor changed.
void BuildUpdater(const BuildRequest& request);

// The container's header and tables (everything before the data area) for
// `files` in this order.
std::vector<std::uint8_t> MakeContainerHeader(const std::vector<SourceFile>& files, std::uint32_t capacity);
