#include "DeltaBuilder.h"

#include <cstring>
#include <map>
#include <optional>

#include "BaseChooser.h"
#include "PackError.h"
#include "PatchMaker.h"
#include "PeImage.h"
#include "SystemFiles.h"
#include "patch/ContainerCoding.h"
#include "patch/PatchApply.h"
#include "patch/PatchFormat.h"
#include "payload/Crc32c.h"
#include "payload/NameTests.h"
#include "payload/PayloadContainer.h"
#include "payload/UpdatePlan.h"

namespace {

// A file's bytes, mapped whole (an empty file maps nothing).
class WholeFile {
 public:
  explicit WholeFile(const SourceFile& file) : input_(file.path, "\"" + file.shownPath + "\"") {
    if (input_.Size() != file.size)
      throw PackError("\"" + file.shownPath + "\" changed while it was packed (size " + std::to_string(file.size) +
                      " expected)");
    if (file.size > SIZE_MAX) throw PackError("\"" + file.shownPath + "\" is too large to map");
    if (file.size != 0) view_ = input_.Map(0, static_cast<std::size_t>(file.size), InputFile::Access::Sequential);
  }
  std::span<const std::uint8_t> Bytes() const {
    return {view_.Bytes(), static_cast<std::size_t>(input_.Size())};
  }

 private:
  InputFile input_;
  MappedView view_;
};

// Compares the result of a patch with the new file as it is written.
class ComparingSink : public PatchSink {
 public:
  explicit ComparingSink(std::span<const std::uint8_t> expected) : expected_(expected) {}
  bool Write(const std::uint8_t* data, std::size_t size) override {
    if (size > expected_.size() - done_ || std::memcmp(expected_.data() + done_, data, size) != 0) return false;
    done_ += size;
    return true;
  }
  bool Complete() const { return done_ == expected_.size(); }

 private:
  std::span<const std::uint8_t> expected_;
  std::size_t done_ = 0;
};

std::uint32_t CrcOf(std::span<const std::uint8_t> bytes) { return Crc32c(bytes.data(), bytes.size()); }

// Applies `patch` to `base` and compares the result with `result`.
void CheckPatch(const std::vector<std::uint8_t>& patch, std::span<const std::uint8_t> base,
                std::span<const std::uint8_t> result, const SourceFile& file) {
  MemoryPatchSource patchSource(patch), baseSource(base);
  ComparingSink sink(result);
  const PatchResult applied = ApplyPatch(patchSource, baseSource, sink);
  if (applied != PatchResult::Applied || !sink.Complete())
    throw PackError("the patch for \"" + file.shownPath + "\" does not give the new file back (" +
                    PatchResultText(applied) + "); nothing written");
}

// The smallest way to carry `result`: a patch against its old version
// (none for a new file), a patch of base size 0 (the file compressed), or
// the file whole; each patch is checked before it is chosen.
// The programs the Updater starts elevated (the runtime package, the CAD
// setup): it starts only a copy compared byte for byte with the payload, so
// their bytes travel whole.
bool StartedFromThePayload(std::string_view name) {
  const std::string upper = UpperCased(name);
  return upper == "VCREDIST_X86.EXE" || upper.find("SETUPVIREPLAN3") != std::string::npos ||
         upper.find("SETUPVIREPLAN4") != std::string::npos;
}

// A file of the base release a patch may read: its bytes and its name in
// the container (empty for the new file's own old version).
struct BaseCandidate {
  std::span<const std::uint8_t> bytes;
  std::string name;
};

// Whether `result` compressed whole would clearly be larger than a patch of
// `patchSize`, judged from pieces spread over it; for a large file only,
// whose compression costs as much as its diff. Twice the patch's size
// leaves room for parts that compress better than the pieces.
bool CompressedClearlyLarger(std::span<const std::uint8_t> result, std::size_t patchSize) {
  constexpr std::size_t kJudgedFrom = 8 << 20, kPieces = 16, kPiece = 64 << 10;
  if (result.size() < kJudgedFrom) return false;
  std::vector<std::uint8_t> pieces;
  for (std::size_t i = 0; i < kPieces; ++i) {
    const std::size_t at = (result.size() - kPiece) / (kPieces - 1) * i;
    pieces.insert(pieces.end(), result.begin() + at, result.begin() + at + kPiece);
  }
  const double estimate = static_cast<double>(MakePatch({}, pieces).size()) * result.size() / pieces.size();
  return estimate > 2.0 * patchSize;
}

DeltaEntry ChooseCoding(const std::vector<BaseCandidate>& bases, std::span<const std::uint8_t> result,
                        const SourceFile& file) {
  DeltaEntry entry;
  entry.resultSize = static_cast<std::uint32_t>(result.size());
  entry.resultCrc = CrcOf(result);
  if (StartedFromThePayload(file.containerName)) return entry;
  const auto consider = [&](std::span<const std::uint8_t> from, const std::string& name) {
    StoredPatches stored;
    std::vector<std::uint8_t> patch = MakePatch(from, result, &stored);
    if (patch.size() >= result.size() || (entry.patch && patch.size() >= entry.patchBytes.size())) return;
    CheckPatch(patch, from, result, file);
    // Only a small delta is coded whole: the Updater holds its patches in memory.
    if (stored.insertsStored.size() > container_coding::kMaxData) stored = {};
    for (const std::vector<std::uint8_t>* form : {&stored.insertsStored, &stored.insertsCoded})
      if (!form->empty()) CheckPatch(*form, from, result, file);
    entry.stored = std::move(stored);
    entry.patch = true;
    entry.baseSize = static_cast<std::uint32_t>(from.size());
    entry.baseCrc = CrcOf(from);
    entry.baseName = name;
    entry.patchBytes = std::move(patch);
  };
  if (result.size() > patch_format::kMaxFileSize) return entry;  // too large for a patch: whole
  for (const BaseCandidate& base : bases)
    if (!base.bytes.empty() && base.bytes.size() <= patch_format::kMaxBaseSize) consider(base.bytes, base.name);
  if (!entry.patch || !CompressedClearlyLarger(result, entry.patchBytes.size())) consider({}, {});
  return entry;
}

// The file name after the last backslash, upper-cased.
std::string LeafName(const std::string& containerName) {
  const std::size_t slash = containerName.rfind('\\');
  return UpperCased(slash == std::string::npos ? containerName : containerName.substr(slash + 1));
}

// Another file of the base release worth a patch of `bytes`: one that shares
// at least a tenth of the content sample and more than twice what the
// file of the same name shares; for a file too small to sample and new in
// the release, one of the same file name in another folder. SIZE_MAX: none.
std::size_t OtherBase(BaseChooser& chooser, std::span<const std::uint8_t> bytes, std::size_t sameName,
                      const std::string& leaf, const std::vector<const SourceFile*>& baseFiles) {
  std::size_t sameShared = 0;
  const BaseChooser::Choice best = chooser.Best(bytes, sameName, sameShared);
  constexpr std::size_t kFewPoints = 4;
  if (best.points < kFewPoints) {
    if (sameName != SIZE_MAX) return SIZE_MAX;
    for (std::size_t i = 0; i < baseFiles.size(); ++i)
      if (baseFiles[i]->size != 0 && LeafName(baseFiles[i]->containerName) == leaf) return i;
    return SIZE_MAX;
  }
  if (best.index == sameName || best.shared * 10 < best.points || best.shared <= 2 * sameShared) return SIZE_MAX;
  return best.index;
}

std::vector<std::string_view> NamesOf(const std::vector<SourceFile>& files) {
  std::vector<std::string_view> names;
  for (const SourceFile& f : files) names.push_back(f.containerName);
  return names;
}

}  // namespace

FourPartVersion BaseReleaseVersion(const std::vector<SourceFile>& baseFiles, const std::filesystem::path& base) {
  for (const SourceFile& f : baseFiles) {
    if (UpperCased(f.containerName) != "BIN\\KALMTOR.EXE") continue;
    const WholeFile file(f);
    const std::string label = "the base release's \"" + f.shownPath + "\"";
    const std::vector<std::uint8_t> bytes(file.Bytes().begin(), file.Bytes().end());
    const std::optional<VersionFacts> facts = ReadVersionResource(bytes, ParsePe32(bytes, label), label);
    if (!facts) throw PackError(label + " has no version resource, so the base release's version is unknown");
    return facts->fileVersion;
  }
  throw PackError("the base release \"" + Utf8Of(base) +
                  "\" holds no bin\\Kalmtor.exe, whose file version names the base release");
}

DeltaBuild MakeDelta(std::vector<SourceFile>& files, const DeltaRequest& request, std::size_t& warnings) {
  if (!CanMakePatches()) MakePatch({}, {});  // throws, saying which build makes deltas
  SourceTree baseTree = CollectSourceFiles(request.base, request.excludes);
  DeltaBuild delta;
  delta.baseVersion = BaseReleaseVersion(baseTree.files, request.base);
  const auto order = [](const FourPartVersion& v) {
    return std::uint64_t{v.MostSignificant()} << 32 | v.LeastSignificant();
  };
  if (order(delta.baseVersion) >= order(request.version))
    throw PackError("the base release " + delta.baseVersion.Text() + " is not older than --version " +
                    request.version.Text() + ": a delta goes from an older release to a newer one");

  std::vector<const SourceFile*> baseFiles;
  std::map<std::string, std::size_t> baseByName;
  BaseChooser chooser;
  for (const SourceFile& f : baseTree.files) {
    baseByName[UpperCased(f.containerName)] = baseFiles.size();
    chooser.AddBase(baseFiles.size(), WholeFile(f).Bytes());
    baseFiles.push_back(&f);
  }
  std::map<std::string, std::size_t> lacking = baseByName;  // the base's files the new release lacks
  warnings = 0;
  const auto warn = [&](const std::string& text) {
    ++warnings;
    if (request.warn) request.warn(text);
  };

  const UpdateKind fullKind = PlanUpdate(NamesOf(files)).kind;
  std::vector<SourceFile> carried;
  std::size_t namesLeft = PayloadContainer::kDeltaNamesSize;
  for (std::size_t number = 0; number < files.size(); ++number) {
    SourceFile& file = files[number];
    const auto found = baseByName.find(UpperCased(file.containerName));
    const WholeFile newBytes(file);
    std::optional<WholeFile> oldBytes;
    std::size_t sameName = SIZE_MAX;
    if (found != baseByName.end()) {
      sameName = found->second;
      lacking.erase(found->first);
      oldBytes.emplace(*baseFiles[sameName]);
      if (oldBytes->Bytes().size() == newBytes.Bytes().size() &&
          (newBytes.Bytes().empty() ||
           std::memcmp(oldBytes->Bytes().data(), newBytes.Bytes().data(), newBytes.Bytes().size()) == 0)) {
        ++delta.unchanged;
        continue;
      }
    }
    if (request.diffing) request.diffing(number + 1, files.size(), file.shownPath);
    std::vector<BaseCandidate> bases;
    if (oldBytes) bases.push_back({oldBytes->Bytes(), {}});
    std::optional<WholeFile> otherBytes;
    const std::size_t other =
        OtherBase(chooser, newBytes.Bytes(), sameName, LeafName(file.containerName), baseFiles);
    if (other != SIZE_MAX && baseFiles[other]->containerName.size() < namesLeft) {
      otherBytes.emplace(*baseFiles[other]);
      bases.push_back({otherBytes->Bytes(), baseFiles[other]->containerName});
    }
    delta.entries.push_back(ChooseCoding(bases, newBytes.Bytes(), file));
    const DeltaEntry& entry = delta.entries.back();
    if (!entry.baseName.empty()) namesLeft -= entry.baseName.size() + 1;
    if (entry.patch) file.size = entry.patchBytes.size();
    carried.push_back(std::move(file));
  }

  for (const auto& [upper, index] : lacking)
    warn("\"" + baseFiles[index]->shownPath + "\" of the base release is not in the new one; the Updater deletes nothing, so " +
         "the installed file stays");
  if (carried.empty())
    throw PackError("every file of the new release is identical to the base release's: the delta would carry nothing");
  const UpdateKind deltaKind = PlanUpdate(NamesOf(carried)).kind;
  if (deltaKind != fullKind)
    warn(std::string("the delta is a ") + UpdateKindName(deltaKind) + " update by its names, the full update a " +
         UpdateKindName(fullKind) + " one: the Updater will do what a " + UpdateKindName(deltaKind) +
         " update does (docs/release.md, the kind of update)");
  files = std::move(carried);
  return delta;
}

std::vector<std::uint8_t> MakeDeltaRecord(const DeltaBuild& delta) {
  bool baseNames = false;
  for (const DeltaEntry& e : delta.entries) baseNames = baseNames || !e.baseName.empty();
  // Format 1 where it suffices, so an Updater that knows no base names still applies the delta.
  std::vector<std::uint8_t> record(baseNames ? PayloadContainer::kDataOffset - PayloadContainer::kDeltaOffset
                                             : PayloadContainer::kDeltaRecordSize,
                                   0);
  const auto put = [&record](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) record[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  std::memcpy(record.data(), PayloadContainer::kDeltaTag, sizeof PayloadContainer::kDeltaTag);
  put(4, baseNames ? PayloadContainer::kDeltaFormatBaseNames : PayloadContainer::kDeltaFormat);
  put(8, delta.baseVersion.MostSignificant());
  put(12, delta.baseVersion.LeastSignificant());
  std::size_t name = PayloadContainer::kDeltaRecordSize;
  for (std::size_t i = 0; i < delta.entries.size(); ++i) {
    const DeltaEntry& e = delta.entries[i];
    if (!e.patch) continue;
    const std::size_t at = 20 + PayloadContainer::kDeltaSlotSize * i;
    put(at, e.baseName.empty() ? PayloadContainer::kDeltaKindPatch : PayloadContainer::kDeltaKindOtherBase);
    put(at + 4, e.baseSize);
    put(at + 8, e.baseCrc);
    put(at + 12, e.resultSize);
    put(at + 16, e.resultCrc);
    if (e.baseName.empty()) continue;
    std::memcpy(record.data() + name, e.baseName.data(), e.baseName.size());
    name += e.baseName.size() + 1;
  }
  put(16, Crc32c(record.data() + 20, record.size() - 20));
  return record;
}
