#include "install/DeltaChecks.h"

#include <memory>

#include "patch/PatchFormat.h"
#include "payload/Crc32c.h"

namespace {

constexpr std::uint32_t kReadPieceSize = 64 << 10;

std::string Refusal(std::uint64_t base, const std::string& what) {
  return "Dieses Update setzt die Version " + DeltaVersionText(base) + " voraus, aber " + what +
         ".\nBitte installieren Sie das vollständige Update.";
}

// The CRC32C of the whole file at `path`, through a mapping when one can be
// made (no call per piece), else read a piece at a time; false when it
// cannot be read.
bool FileCrc(platform::FileSystem& files, const std::string& path, std::uint64_t size, std::uint32_t& crc) {
  const platform::OpenResult opened =
      files.Open(path, platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting);
  if (!opened.file) return false;
  std::unique_ptr<platform::MappedBytes> view;
  if (size != 0 && size <= SIZE_MAX &&
      opened.file->MapForReading(0, static_cast<std::size_t>(size), view) == platform::kErrorSuccess) {
    crc = Crc32c(view->Bytes(), static_cast<std::size_t>(size));
    return true;
  }
  const auto buffer = std::make_unique<std::uint8_t[]>(kReadPieceSize);
  crc = 0;
  for (std::uint64_t done = 0; done < size;) {
    std::uint32_t read = 0;
    if (opened.file->Read(buffer.get(), kReadPieceSize, read) != platform::kErrorSuccess || read == 0) return false;
    crc = Crc32c(buffer.get(), read, crc);
    done += read;
  }
  return true;
}

std::string PatchVersionText(std::uint8_t version) {
  if (version >= '0' && version <= '9') return std::string(1, static_cast<char>(version));
  return "0x" + std::string(1, "0123456789ABCDEF"[version >> 4]) + "0123456789ABCDEF"[version & 15];
}

// A patch this Updater cannot apply: refused before anything changes, with
// the same advice as a wrong base.
std::string UnknownPatch(const PayloadEntry& entry, const std::string& what) {
  return "Der Patch für \"" + std::string(entry.name) + "\" " + what +
         ".\nBitte installieren Sie das vollständige Update.";
}

}  // namespace

std::string PatchBaseTarget(const InstallPaths& paths, std::string_view entryName, const EntryDelta& delta) {
  const std::string target = TargetPath(paths, delta.baseName.empty() ? entryName : delta.baseName);
  switch (ClassifyTarget(target)) {
    case EntryAction::MainStaging: return paths.mainExe;
    case EntryAction::SecondStaging: return paths.secondExe;
    case EntryAction::Skip:
    case EntryAction::Ordinary: break;
  }
  return target;
}

std::string DeltaVersionText(std::uint64_t v) {
  return std::to_string(v >> 48) + "." + std::to_string((v >> 32) & 0xFFFF) + "." +
         std::to_string((v >> 16) & 0xFFFF) + "." + std::to_string(v & 0xFFFF);
}

std::string CheckDeltaBase(platform::Platform& sys, const InstallPaths& paths, const PayloadContainer& payload) {
  if (!payload.IsDelta()) return {};
  const std::uint64_t base = payload.BaseVersion();

  platform::FixedVersion installed;
  if (sys.versions.FileVersion(paths.mainExe, installed) != platform::kErrorSuccess)
    return Refusal(base, "die Version von \"" + paths.mainExe + "\" ist nicht lesbar");
  const std::uint64_t version = (std::uint64_t{installed.fileVersionMS} << 32) | installed.fileVersionLS;
  if (version != base)
    return Refusal(base, "\"" + paths.mainExe + "\" hat die Version " + DeltaVersionText(version));

  for (std::uint32_t i = 0; i < payload.EntryCount(); ++i) {
    const EntryDelta delta = payload.Delta(i);
    if (!delta.patch) continue;
    const PayloadEntry entry = payload.Entry(i);
    patch_format::Header header;
    switch (patch_format::ReadHeader(entry.data, entry.size, header)) {
      case patch_format::HeaderCheck::Sound: break;
      case patch_format::HeaderCheck::UnknownVersion:
        return UnknownPatch(entry, "hat das Format " + PatchVersionText(header.version) +
                                       "; dieses Programm wendet nur Patches im Format " +
                                       PatchVersionText(patch_format::kVersion) + " an");
      case patch_format::HeaderCheck::NotAPatch: return UnknownPatch(entry, "ist beschädigt");
    }
    // A patch of base size 0 reads no installed file.
    if (delta.baseSize == 0) continue;
    const std::string target = PatchBaseTarget(paths, payload.EntryName(i), delta);
    std::uint64_t size = 0;
    if (sys.files.FileSize(target, size) != platform::kErrorSuccess)
      return Refusal(base, "die Datei \"" + target + "\" fehlt");
    if (size != delta.baseSize)
      return Refusal(base, "die Datei \"" + target + "\" hat " + std::to_string(size) + " statt " +
                               std::to_string(delta.baseSize) + " Bytes");
    std::uint32_t crc = 0;
    if (!FileCrc(sys.files, target, size, crc))
      return Refusal(base, "die Datei \"" + target + "\" ist nicht lesbar");
    if (crc != delta.baseCrc) return Refusal(base, "die Datei \"" + target + "\" ist verändert");
  }
  return {};
}
