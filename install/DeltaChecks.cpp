#include "install/DeltaChecks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "patch/PatchApply.h"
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
  // A file that fits the buffer ends up whole in it.
  const bool whole = size <= kReadPieceSize;
  for (std::uint64_t done = 0; done < size;) {
    std::uint32_t read = 0;
    std::uint8_t* const into = whole ? buffer + done : buffer;
    const auto room = static_cast<std::uint32_t>(whole ? kReadPieceSize - done : kReadPieceSize);
    if (file.Read(into, room, read) != platform::kErrorSuccess || read == 0) return false;
    crc = Crc32c(into, read, crc);
    done += read;
  }
  return true;
}

// One installed file a patch reads, as the patch records it, and whether
// it is to be held.
struct BaseRead {
  std::string target;
  std::uint32_t size;
  std::uint32_t crc;
  bool hold = false;
  PayloadEntry patch;  // the entry whose patch reads it
  std::uint32_t resultSize = 0;  // as the delta record says
  std::uint32_t resultCrc = 0;
};

// What reading one base found: what differs (empty when it matches) and,
// for a base to be held that is plain and matches, its open file.
struct BaseOutcome {
  bool done = false;
  std::string what;
  std::unique_ptr<platform::File> file;
};

// A held base that matches and fits the read buffer lies whole in it: a
// result of at most one piece is made from it there and kept checked,
// within the budget, so the copy writes it without reading the base again.
// A patch that does not apply, or whose result is not the one the delta
// record names, is left to the copy, which refuses it as before.
void MakeResult(const BaseRead& base, const std::uint8_t* buffer, CheckedResults* results) {
  if (results == nullptr || base.size > kReadPieceSize || base.resultSize > kResultPieceSize) return;
  patch_format::Header header;
  if (patch_format::ReadHeader(base.patch.data, base.patch.size, header) != patch_format::HeaderCheck::Sound ||
      header.resultSize != base.resultSize || header.resultCrc != base.resultCrc ||
      !results->Reserve(base.resultSize))
    return;
  MemoryPatchSink result(base.resultSize);
  MemoryPatchSource patch({base.patch.data, base.patch.size});
  MemoryPatchSource old({buffer, base.size});
  if (ApplyPatch(patch, old, result, base.crc) == PatchResult::Applied)
    results->Keep(base.patch.index, std::move(result.Bytes()));
}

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
// that matches is handed back open in `kept`. One that is not plain is read
// as ReadBase reads it, and the pass refuses it.
std::string ReadBaseToHold(platform::FileSystem& files, PlainFolders& folders, const BaseRead& base,
                           std::uint8_t* buffer, std::unique_ptr<platform::File>& kept) {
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
  if (what.empty()) kept = std::move(opened.file);
  return what;
}

// Reads every base of `reads`, two at a time where the file system takes
// calls from two threads: their sums are most of a delta's start-up, and
// two cores share them, the largest first so that both end together (the
// text minor release's check took 14 ms instead of 18 under Wine). Outcomes
// in the order of `reads`; a base the second thread could not finish (out
// of memory) is read again on this one.
std::vector<BaseOutcome> ReadBases(platform::FileSystem& files, PlainFolders& folders,
                                   const std::vector<BaseRead>& reads, CheckedResults* results) {
  std::vector<BaseOutcome> outcomes(reads.size());
  std::vector<std::size_t> order(reads.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return reads[a].size > reads[b].size; });
  std::atomic<std::size_t> next{0};
  const auto readOne = [&](std::size_t i, std::uint8_t* buffer) {
    BaseOutcome& outcome = outcomes[i];
    outcome.what = reads[i].hold ? ReadBaseToHold(files, folders, reads[i], buffer, outcome.file)
                                 : ReadBase(files, reads[i], buffer);
    // Only a base held from here on: its bytes are still those when the
    // copy comes to its entry.
    if (outcome.file) MakeResult(reads[i], buffer, results);
    outcome.done = true;
  };
  const auto readOn = [&] {
    const auto buffer = std::make_unique<std::uint8_t[]>(kReadPieceSize);
    for (std::size_t i = next++; i < reads.size(); i = next++) readOne(order[i], buffer.get());
  };
  std::thread second;
  if (reads.size() > 1 && files.TakesCallsFromTwoThreads()) {
    try {
      second = std::thread([&] {
        try {
          readOn();
        } catch (...) {
        }
      });
    } catch (const std::system_error&) {
      // No thread to be had: this one reads them all.
    }
  }
  std::exception_ptr failure;
  try {
    readOn();
  } catch (...) {
    failure = std::current_exception();
  }
  if (second.joinable()) second.join();
  if (failure) std::rethrow_exception(failure);
  const auto buffer = std::make_unique<std::uint8_t[]>(kReadPieceSize);
  for (std::size_t i = 0; i < reads.size(); ++i)
    if (!outcomes[i].done) readOne(i, buffer.get());
  return outcomes;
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
                           KeptFiles* held, const platform::FixedVersion* mainVersion, CheckedResults* results) {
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
    bases.push_back({PatchBaseTarget(paths, payload.EntryName(i), delta), delta.baseSize, delta.baseCrc, false, entry,
                     delta.resultSize, delta.resultCrc});
  }
  PlainFolders folders(sys.files, held != nullptr && LinksAllowedByAdministrator(sys));
  for (BaseRead& read : bases) {
    // The programs stay open for writing by the in-use check.
    const bool program = read.target == paths.mainExe || read.target == paths.secondExe;
    read.hold = held != nullptr && !program && !folders.LinksAllowed();
  }
  std::vector<BaseOutcome> outcomes = ReadBases(sys.files, folders, bases, results);
  for (const BaseOutcome& outcome : outcomes)
    if (!outcome.what.empty()) return Refusal(base, outcome.what);
  for (std::size_t i = 0; i < bases.size(); ++i)
    if (outcomes[i].file) held->Hold(bases[i].target, std::move(outcomes[i].file));
  return unknownPatch;
}
