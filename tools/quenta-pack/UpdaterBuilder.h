#pragma once
// Writes a packed Updater: the stub's bytes, then the payload container in a
// section of its own, streamed file by file through mapped windows of a fixed
// size. Every
// check comes first (PrepareBuild), so a refused build writes nothing.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DeltaBuilder.h"
#include "PeImage.h"
#include "Progress.h"
#include "SourceTree.h"
#include "VersionResource.h"

struct BuildRequest {
  std::filesystem::path stub;
  std::filesystem::path from;
  std::optional<std::filesystem::path> order;
  std::optional<std::uint64_t> capacity;  // default: the data size
  // Default: the file version of the release's bin\Kalmtor.exe; without
  // that file or its version the build is refused. A stub without a version
  // resource can carry none and keeps having none (a warning).
  std::optional<FourPartVersion> version;
  std::filesystem::path output;
  // A delta update against this base release's folder (needs `version`).
  std::optional<std::filesystem::path> base;
  std::vector<std::string> excludes;      // MatchesExclude patterns
  bool strict = false;                    // a warning refuses the build
  // Called with each warning (ReleaseWarnings) as soon as it is known.
  std::function<void(const std::string&)> warn;
  // Called with what the build decided by itself (the version it read).
  std::function<void(const std::string&)> note;
  // Called before a delta diffs a file (DeltaRequest::diffing).
  std::function<void(std::size_t, std::size_t, const std::string&)> diffing;
};

// Everything the build will write, checked.
struct PreparedBuild {
  std::vector<std::uint8_t> stub;  // with the version and the payload section's header
  PayloadSectionPlacement placement;
  std::vector<SourceFile> files;   // in slot order
  std::vector<std::string> excluded;
  std::uint32_t capacity = 0;
  std::uint64_t total = 0;
  std::optional<DeltaBuild> delta;  // a delta update: one entry a file, patches in memory
  // A delta update's container tables, packed (PayloadContainer.h), which
  // the image carries in place of the plain ones; empty for a full update.
  std::vector<std::uint8_t> packedTables;
  // The packed tables are a small delta's whole container coded
  // (patch/ContainerCoding.h), its entries' data included.
  bool codedWhole = false;
};

// Checks the output path, the stub, the folder and its names (all bad names
// at once), the order list, the warnings (fatal with `strict`) and the sizes.
// Throws PackError for the first of these that refuses; nothing is written.
PreparedBuild PrepareBuild(const BuildRequest& request);

// Writes `build` to `output`, calling `onEntry` before each file's data.
// Throws PackError on an I/O failure; the output file is then neither
// created nor changed.
void WriteUpdater(const PreparedBuild& build, const std::filesystem::path& output, Progress& progress,
                  const std::function<void(const SourceFile&)>& onEntry);

// The container's header and tables (everything before the data area) for
// `files` in this order.
std::vector<std::uint8_t> MakeContainerHeader(const std::vector<SourceFile>& files, std::uint32_t capacity);
