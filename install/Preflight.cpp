#include "install/Preflight.h"

#include "core/TextFormat.h"

namespace {

std::uint64_t BytesNeeded(platform::Platform& sys, const InstallPaths& paths, const PayloadContainer& payload) {
  std::uint64_t needed = 0;
  for (const PayloadEntry entry : payload) {
    const std::string target = TargetPath(paths, entry.name);
    const EntryAction action = ClassifyTarget(target);
    if (action == EntryAction::Skip) continue;
    std::uint64_t replaced = 0;
    if (action == EntryAction::Ordinary) sys.files.FileSize(target, replaced);
    if (entry.size > replaced) needed += entry.size - replaced;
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
  const std::uint64_t needed = BytesNeeded(sys, paths, payload);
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
