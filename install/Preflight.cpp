/*
 * Refuses an update before any write when a target path is too long or the installation volume
 * lacks room, returning a German message or an empty text. CheckBeforeWriting runs the path check
 * first and the space check only after it passes, so a refusal names one reason. The space check
 * sums the bytes each entry will write, leaving out entries classified as skipped.
 */
#include "install/Preflight.h"

#include "core/TextFormat.h"

namespace {

// The old files stay on the volume as backups until the update is through,
// so every file the run writes counts in full.
std::uint64_t BytesNeeded(const InstallPaths& paths, const PayloadContainer& payload) {
  std::uint64_t needed = 0;
  for (const PayloadEntry entry : payload) {
    if (ClassifyTarget(TargetPath(paths, entry.name)) == EntryAction::Skip) continue;
    // A patch writes its result, not its own bytes.
    const EntryDelta delta = payload.Delta(entry.index);
    // Example: an entry of 2,000 bytes that is a patch with a 50,000-byte result adds 50,000; an
    // unpatched entry of 8,000 bytes adds 8,000.
    needed += delta.patch ? delta.resultSize : entry.size;
  }
  return needed;
}

}  // namespace

std::string CheckPathLimits(const InstallPaths& paths, const PayloadContainer& payload) {
  const PathLimitBreach breach = FindTooLongPath(paths, payload);
  if (breach.path.empty()) return std::string();
  return FormatText("Der Pfad %s ist zu lang (%d Zeichen, erlaubt sind höchstens %d)!\n"
                    "Das Update wurde abgebrochen, es wurde keine Datei verändert.",
                    breach.path.c_str(), static_cast<int>(breach.path.size()), static_cast<int>(breach.limit));
}

std::string CheckFreeSpace(platform::Platform& sys, const InstallPaths& paths, const PayloadContainer& payload) {
  std::uint64_t freeBytes = 0;
  if (sys.files.FreeSpace(paths.installDir, freeBytes) != platform::kErrorSuccess) return std::string();
  const std::uint64_t needed = BytesNeeded(paths, payload);
  // Equal counts as enough: 50,000 bytes needed with 50,000 free lets the update go on.
  if (needed <= freeBytes) return std::string();
  return FormatText("Auf dem Laufwerk von %s ist nicht genug Platz frei!\n"
                    "Benötigt werden %llu Bytes, frei sind %llu Bytes.\n"
                    "Das Update wurde abgebrochen, es wurde keine Datei verändert.",
                    paths.installDir.c_str(), static_cast<unsigned long long>(needed),
                    static_cast<unsigned long long>(freeBytes));
}

std::string CheckBeforeWriting(platform::Platform& sys, const InstallPaths& paths, const PayloadContainer& payload) {
  const std::string refusal = CheckPathLimits(paths, payload);
  return refusal.empty() ? CheckFreeSpace(sys, paths, payload) : refusal;
}
