#include "install/DeltaChecks.h"

#include <memory>
#include <vector>

#include "patch/PatchFormat.h"
#include "payload/Crc32c.h"
#include "undo/PlainFolders.h"

namespace {

constexpr std::uint32_t kReadPieceSize = 1 << 20;

std::string Refusal(std::uint64_t base, const std::string& what) {
  return "Dieses Update setzt die Version " + DeltaVersionText(base) + " voraus, aber " + what +
         ".\nBitte installieren Sie das vollständige Update.";
}

// The CRC32C of the whole open file, read in order a piece at a time into
// `buffer` (kReadPieceSize bytes); false when it cannot be read. Reads cost
// Wine a call a megabyte; a mapping four calls of its server a file, more
// than the reads of most files.
bool FileCrc(platform::File& file, std::uint64_t size, std::uint8_t* buffer, std::uint32_t& crc) {
  crc = 0;
  for (std::uint64_t done = 0; done < size;) {
    std::uint32_t read = 0;
    if (file.Read(buffer, kReadPieceSize, read) != platform::kErrorSuccess || read == 0) return false;
    crc = Crc32c(buffer, read, crc);
    done += read;
  }
  return true;
}

// One installed file a patch reads, as the patch records it.
struct BaseRead {
  std::string target;
  std::uint32_t size;
  std::uint32_t crc;
};

// The size of the open file against the record, then its bytes' CRC32C.
std::string CompareBase(platform::File& file, std::uint64_t size, const BaseRead& base, std::uint8_t* buffer) {
  if (size != base.size)
    return "die Datei \"" + base.target + "\" hat " + std::to_string(size) + " statt " + std::to_string(base.size) +
           " Bytes";
  std::uint32_t crc = 0;
  if (!FileCrc(file, size, buffer, crc)) return "die Datei \"" + base.target + "\" ist nicht lesbar";
  if (crc != base.crc) return "die Datei \"" + base.target + "\" ist verändert";
  return {};
}

std::string MissingOrUnreadable(const BaseRead& base, platform::Error error) {
  if (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound)
    return "die Datei \"" + base.target + "\" fehlt";
  return "die Datei \"" + base.target + "\" ist nicht lesbar";
}

// One open for the size and the bytes: the size from the handle, so the
// bytes read are those of the file whose size was compared.
std::string ReadBase(platform::FileSystem& files, const BaseRead& base, std::uint8_t* buffer) {
  const platform::OpenResult opened =
      files.Open(base.target, platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting);
  platform::FileFacts facts;
  if (!opened.file || QuickFacts(*opened.file, facts) != platform::kErrorSuccess)
    return MissingOrUnreadable(base, opened.error);
  return CompareBase(*opened.file, facts.size, base, buffer);
}

// As ReadBase, the file opened as itself and looked at first; a plain file
// that matches stays open in `held`. One that is not plain is read as
// ReadBase reads it, and the pass refuses it.
std::string ReadAndHoldBase(platform::FileSystem& files, PlainFolders& folders, const BaseRead& base,
                            std::uint8_t* buffer, KeptFiles& held) {
  platform::OpenResult opened = files.OpenNoFollow(base.target, platform::kGenericRead,
                                                   platform::kFileShareRead | platform::kFileShareDelete,
                                                   platform::kOpenExisting);
  if (!opened.file) return MissingOrUnreadable(base, opened.error);
  platform::FileFacts facts;
  if (!folders.CheckOpenFile(*opened.file, base.target, &facts).Passed()) {
    opened.file.reset();
    return ReadBase(files, base, buffer);
  }
  std::string what = CompareBase(*opened.file, facts.size, base, buffer);
  if (what.empty()) held.Hold(base.target, std::move(opened.file));
  return what;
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

std::string CheckDeltaBase(platform::Platform& sys, const InstallPaths& paths, const PayloadContainer& payload,
                           KeptFiles* held, const platform::FixedVersion* mainVersion) {
  if (!payload.IsDelta()) return {};
  const std::uint64_t base = payload.BaseVersion();

  platform::FixedVersion installed;
  if (mainVersion != nullptr) installed = *mainVersion;
  else if (sys.versions.FileVersion(paths.mainExe, installed) != platform::kErrorSuccess)
    return Refusal(base, "die Version von \"" + paths.mainExe + "\" ist nicht lesbar");
  const std::uint64_t version = (std::uint64_t{installed.fileVersionMS} << 32) | installed.fileVersionLS;
  if (version != base)
    return Refusal(base, "\"" + paths.mainExe + "\" hat die Version " + DeltaVersionText(version));

  // What the headers say comes first; a patch this Updater cannot apply
  // ends the walk, and only the bases before it are read.
  std::vector<BaseRead> bases;
  std::string unknownPatch;
  for (std::uint32_t i = 0; i < payload.EntryCount() && unknownPatch.empty(); ++i) {
    const EntryDelta delta = payload.Delta(i);
    if (!delta.patch) continue;
    const PayloadEntry entry = payload.Entry(i);
    patch_format::Header header;
    switch (patch_format::ReadHeader(entry.data, entry.size, header)) {
      case patch_format::HeaderCheck::Sound: break;
      case patch_format::HeaderCheck::UnknownVersion:
        unknownPatch = UnknownPatch(entry, "hat das Format " + PatchVersionText(header.version) +
                                               "; dieses Programm wendet nur Patches im Format " +
                                               PatchVersionText(patch_format::kVersion) + " an");
        continue;
      case patch_format::HeaderCheck::NotAPatch: unknownPatch = UnknownPatch(entry, "ist beschädigt"); continue;
    }
    // A patch of base size 0 reads no installed file.
    if (delta.baseSize == 0) continue;
    bases.push_back({PatchBaseTarget(paths, payload.EntryName(i), delta), delta.baseSize, delta.baseCrc});
  }
  const auto buffer = std::make_unique<std::uint8_t[]>(kReadPieceSize);
  PlainFolders folders(sys.files, held != nullptr && LinksAllowedByAdministrator(sys));
  for (const BaseRead& read : bases) {
    // The programs stay open for writing by the in-use check.
    const bool program = read.target == paths.mainExe || read.target == paths.secondExe;
    std::string what = held == nullptr || program || folders.LinksAllowed()
                           ? ReadBase(sys.files, read, buffer.get())
                           : ReadAndHoldBase(sys.files, folders, read, buffer.get(), *held);
    if (!what.empty()) return Refusal(base, what);
  }
  return unknownPatch;
}
