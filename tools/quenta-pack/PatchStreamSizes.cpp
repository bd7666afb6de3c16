// Prints where a patch's bytes go: for each changed or new file of a new
// release folder against an old one, the patch the packer makes, summed
// stream by stream with each stream's coding; each patch is applied, timed
// and checked on the way. A developer's tool for the patch coding, not part of
// the packer.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "PatchMaker.h"
#include "patch/PatchApply.h"
#include "patch/PatchFormat.h"

namespace {

// A file that cannot be opened reads as an empty vector.
std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// These names are indexed by the stream number i in main's loops, so they must stay in
// patch_format's stream order.
const char* const kStreamNames[] = {"add counts", "insert counts", "moves",       "zero runs",
                                    "literal runs", "add literals", "insert bytes"};
// These names are indexed by the coding value in each stream header, 0 to 3, matching the second
// dimension of codings.
const char* const kCodingNames[] = {"stored", "deflated", "range", "range numbers"};
// Coding 3 of the insert bytes: the insert model.
const char* CodingName(int stream, int coding) {
  // Only the insert-bytes stream renames this coding; every other case comes from the table.
  return stream == patch_format::kInsertBytes && coding == patch_format::kRangeCodedRepeats ? "range repeats"
                                                                                             : kCodingNames[coding];
}

}  // namespace

int main(int argc, char** argv) {
  // The exit code is 2 for wrong usage and 1 when a patch fails its checks.
  if (argc != 3) {
    std::fprintf(stderr, "usage: patch-stream-sizes OLD-FOLDER NEW-FOLDER\n");
    return 2;
  }
  const std::filesystem::path oldRoot = argv[1], newRoot = argv[2];
  std::uint64_t total = 0, headers = 0, streamTotal[patch_format::kStreamCount] = {};
  std::uint64_t codings[patch_format::kStreamCount][4] = {};
  // Only the new folder is walked, so files found only in the old one are not counted.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(newRoot)) {
    if (!entry.is_regular_file()) continue;
    const auto relative = std::filesystem::relative(entry.path(), newRoot);
    const std::vector<std::uint8_t> result = ReadAll(entry.path());
    std::vector<std::uint8_t> base;
    // A file missing from the old folder gets an empty base, and its patch is then the new file
    // compressed.
    if (std::filesystem::is_regular_file(oldRoot / relative)) base = ReadAll(oldRoot / relative);
    // Unchanged files make no patch and add nothing to the totals.
    if (base == result) continue;
    const std::vector<std::uint8_t> patch = MakePatch(base, result);
    patch_format::Header header;
    // The header is read back for its stream lengths and codings.
    if (patch_format::ReadHeader(patch.data(), patch.size(), header) != patch_format::HeaderCheck::Sound) {
      std::fprintf(stderr, "%s: the patch made does not read back\n", relative.string().c_str());
      return 1;
    }
    MemoryPatchSource patchSource(patch), baseSource(base);
    MemoryPatchSink applied(result.size());
    const auto start = std::chrono::steady_clock::now();
    const PatchResult outcome = ApplyPatch(patchSource, baseSource, applied);
    // The timing covers only ApplyPatch, not making the patch.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // Both the outcome and the exact bytes must match before the patch is counted.
    if (outcome != PatchResult::Applied || applied.Bytes() != result) {
      std::fprintf(stderr, "%s: the patch made does not give the new file back\n", relative.string().c_str());
      return 1;
    }
    std::uint64_t streams = 0;
    for (int i = 0; i < patch_format::kStreamCount; ++i) {
      streamTotal[i] += header.streams[i].length;
      codings[i][header.streams[i].coding] += header.streams[i].length;
      streams += header.streams[i].length;
    }
    // Whatever is not stream bytes is header. For example, a 1000-byte patch whose streams sum to
    // 940 adds 60 bytes here.
    headers += patch.size() - streams;
    total += patch.size();
    std::printf("%10zu  %s (applied in %lld ms)\n", patch.size(), relative.string().c_str(),
                static_cast<long long>(took.count()));
  }
  std::printf("%10llu  headers\n", static_cast<unsigned long long>(headers));
  for (int i = 0; i < patch_format::kStreamCount; ++i) {
    std::printf("%10llu  %s (", static_cast<unsigned long long>(streamTotal[i]), kStreamNames[i]);
    for (int c = 0; c < 4; ++c)
      if (codings[i][c] != 0) std::printf(" %s %llu", CodingName(i, c), static_cast<unsigned long long>(codings[i][c]));
    std::printf(" )\n");
  }
  std::printf("%10llu  all patches\n", static_cast<unsigned long long>(total));
  return 0;
}
