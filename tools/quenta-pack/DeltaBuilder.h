#pragma once
// A delta update: the files of a new release that differ from a named base
// release, each changed one as a patch when that is clearly smaller. Every
// patch is applied and compared with the new file before anything is
// written.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PatchStreams.h"
#include "SourceTree.h"
#include "VersionResource.h"

// How one carried file goes into the container.
struct DeltaEntry {
  bool patch = false;
  std::vector<std::uint8_t> patchBytes;  // the entry's data when `patch`
  StoredPatches stored;                   // a small patch's steps with streams stored, for a coded image
  std::string baseName;                  // the base release's file it reads; empty: its own
  std::uint32_t baseSize = 0;
  std::uint32_t baseCrc = 0;
  std::uint32_t resultSize = 0;
  std::uint32_t resultCrc = 0;
};

struct DeltaBuild {
  FourPartVersion baseVersion;
  std::vector<DeltaEntry> entries;  // in slot order, one a carried file
  std::size_t unchanged = 0;        // files of the new release left out as identical
};

struct DeltaRequest {
  std::filesystem::path base;          // the base release's folder
  FourPartVersion version;             // the new release's
  std::vector<std::string> excludes;   // as for the new release's folder
  std::function<void(const std::string&)> warn;
  // Called before each carried file is diffed: its place among them (from
  // 1), their number and its name.
  std::function<void(std::size_t, std::size_t, const std::string&)> diffing;
};

// The base release's version: the file version of bin\Kalmtor.exe in its
// folder (letter case aside). Throws PackError when it is missing or has none.
FourPartVersion BaseReleaseVersion(const std::vector<SourceFile>& baseFiles, const std::filesystem::path& base);

// Compares `files` (the new release, in slot order) with the base release's
// folder: drops the identical ones and carries each changed or new one the
// smallest way: a patch against its old version or against another file of
// the base release that shares much of its content (a renamed, moved or
// split file; chosen by a sample of the contents, or for a file too small to
// sample, by the same file name in another folder), a patch of base size 0
// (the file compressed; for a file of 8 MiB or more, not when pieces of it
// compress to more than twice the best patch), or whole (a patch's size becomes the entry's). Warns (through `request.warn`) of the base's files
// the new release lacks and of a delta whose kind of update differs from the
// full update's; returns the number of warnings in `warnings`. Throws
// PackError when the base is not older than the version, when no file
// changed, when a patch does not give its file back, or when this build of
// the tool makes no patches.
DeltaBuild MakeDelta(std::vector<SourceFile>& files, const DeltaRequest& request, std::size_t& warnings);

// The container's delta record (PayloadContainer.h) for `delta`: format 1,
// or 2 with the base names when a patch reads another file.
std::vector<std::uint8_t> MakeDeltaRecord(const DeltaBuild& delta);
