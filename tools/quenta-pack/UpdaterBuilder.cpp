#include "UpdaterBuilder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "ContainerCoder.h"
#include "OutputFile.h"
#include "PackError.h"
#include "PatchMaker.h"
#include "PayloadReader.h"
#include "PeChecksum.h"
#include "PeImage.h"
#include "Progress.h"
#include "ReleaseChecks.h"
#include "SystemFiles.h"
#include "patch/ContainerCoding.h"
#include "payload/Crc32c.h"
#include "payload/NameTests.h"
#include "payload/PackedTables.h"
#include "payload/PayloadContainer.h"

namespace {

// Written in small pieces: a larger write lets Linux give the image's page
// cache large blocks of memory, and on a virtual machine that returns free
// memory to its host, the first touch of such a block costs several times the
// copy (bench/pack: rounds of 1 s instead of 0.25 s with 1 MiB writes).
constexpr std::size_t kPieceSize = 256 << 10;
static_assert(kMaxPackedImageSize <= 0x7FFFFFFF, "the Updater's progress range is a signed 32-bit value");

void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, const std::string& what) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw PackError(what + " \"" + Utf8Of(path) + "\" does not exist");
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PackError("cannot read " + what + " \"" + Utf8Of(path) + "\"");
  return bytes;
}

// Everything written goes through here so the checksum sees each byte once:
// summed here, or by the payload reader, whose sums join at the end.
class ImageWriter {
 public:
  explicit ImageWriter(OutputFile& out) : out_(out) {}
  void Emit(const std::uint8_t* data, std::size_t size) {
    checksum_.Add(written_, data, size);
    out_.Write(data, size);
    written_ += size;
  }
  // Emits bytes whose checksum the payload reader takes.
  void EmitSummed(const std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size; done += kPieceSize)
      out_.Write(data + done, std::min(kPieceSize, size - done));
    written_ += size;
  }
  void AddSummed(const PeChecksum& sum) { checksum_.Add(sum); }
  // Overwrites zero bytes emitted earlier at `offset`.
  void Patch(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
    checksum_.Add(offset, data, size);
    out_.WriteAt(offset, data, size);
  }
  void PadTo(std::uint64_t offset) {
    static const std::uint8_t zeros[4096] = {};
    while (written_ < offset) Emit(zeros, static_cast<std::size_t>(std::min<std::uint64_t>(offset - written_, sizeof zeros)));
  }
  std::uint64_t Written() const { return written_; }
  std::uint32_t Checksum() const { return checksum_.Value(); }

 private:
  OutputFile& out_;
  PeChecksum checksum_;
  std::uint64_t written_ = 0;
};

// Copies one source file into the image, written from the windows the
// payload reader mapped and summed: one copy, as cp's in-kernel copy, and
// memory bounded by the windows whatever the payload's size. A file that
// shrinks under the mapping raises SIGBUS on Linux, which OutputFile turns
// into a clean failure; Windows does not let it shrink.
void StreamFile(const SourceFile& file, PayloadReader& reader, ImageWriter& writer, Progress& progress) {
  for (std::uint64_t left = file.size; left != 0;) {
    const PayloadReader::Window window = reader.Next();
    if (window.size > left) throw PackError("a window passes the end of its file (a fault of quenta-pack)");
    writer.EmitSummed(window.view->Bytes(), window.size);
    progress.Advance(window.size);
    left -= window.size;
  }
}

// The files the payload reader reads, in slot order, and where their bytes
// go: the entries follow each other from `dataStart`, a patch taking its
// patch's bytes.
std::vector<PayloadReader::Source> PayloadSources(const PreparedBuild& build, std::uint64_t dataStart) {
  std::vector<PayloadReader::Source> sources;
  std::uint64_t offset = dataStart;
  for (std::size_t i = 0; i < build.files.size(); ++i) {
    if (build.delta && build.delta->entries[i].patch) {
      offset += build.delta->entries[i].patchBytes.size();
      continue;
    }
    sources.push_back({&build.files[i], i, offset});
    offset += build.files[i].size;
  }
  return sources;
}

// The checksum record of the reserved block (PayloadContainer.h), for the
// header `header` and the entries' checksums in slot order.
std::vector<std::uint8_t> MakeChecksumRecord(const std::vector<std::uint8_t>& header,
                                             const std::vector<std::uint32_t>& entryChecksums) {
  std::vector<std::uint8_t> record(PayloadContainer::kChecksumRecordSize, 0);
  const std::size_t base = PayloadContainer::kReservedOffset;
  std::memcpy(record.data(), PayloadContainer::kChecksumTag, sizeof PayloadContainer::kChecksumTag);
  Put32(record, PayloadContainer::kChecksumFormatOffset - base, PayloadContainer::kChecksumFormat);
  Put32(record, PayloadContainer::kHeaderChecksumOffset - base, Crc32c(header.data(), base));
  for (std::size_t i = 0; i < entryChecksums.size(); ++i)
    Put32(record, PayloadContainer::kEntryChecksumOffset - base + 4 * i, entryChecksums[i]);
  return record;
}

// The payload folder's files in slot order, every bad name refused at once.
std::vector<SourceFile> CollectPayload(const BuildRequest& request, std::vector<std::string>& excluded) {
  SourceTree tree = CollectSourceFiles(request.from, request.excludes);
  RefuseProblems(tree.problems, request.from);
  excluded = std::move(tree.excluded);
  if (tree.files.empty())
    throw PackError("the folder \"" + Utf8Of(request.from) + "\" holds no files to pack" +
                    (excluded.empty() ? "" : " (--exclude left out " + std::to_string(excluded.size()) + ")") +
                    ": the Updater would copy nothing and still report success");
  if (tree.files.size() > PayloadContainer::kMaxEntries)
    throw PackError("the folder holds " + std::to_string(tree.files.size()) + " files, a container holds at most 300");
  return std::move(tree.files);
}

// `versioned`: the Updater will carry a version (given, or read from the
// release, or refused when it cannot be).
void Warn(const BuildRequest& request, const std::vector<SourceFile>& files, bool versioned) {
  RefuseBrokenRelease(files, request.from);
  const std::vector<std::string> warnings = ReleaseWarnings(files, versioned);
  if (request.warn)
    for (const std::string& w : warnings) request.warn(w);
  if (request.strict && !warnings.empty())
    throw PackError(std::to_string(warnings.size()) + (warnings.size() == 1 ? " warning" : " warnings") +
                    ", and --strict makes them fatal");
}

DeltaBuild PrepareDelta(const BuildRequest& request, std::vector<SourceFile>& files) {
  DeltaRequest delta{*request.base, *request.version, request.excludes, request.warn, request.diffing};
  std::size_t warnings = 0;
  DeltaBuild build = MakeDelta(files, delta, warnings);
  if (request.strict && warnings != 0)
    throw PackError(std::to_string(warnings) + (warnings == 1 ? " warning" : " warnings") +
                    " about the delta, and --strict makes them fatal");
  return build;
}

// A patch entry's data, from memory; returns its CRC32C.
std::uint32_t EmitPatch(const DeltaEntry& entry, ImageWriter& writer, Progress& progress) {
  writer.Emit(entry.patchBytes.data(), entry.patchBytes.size());
  progress.Advance(entry.patchBytes.size());
  return Crc32c(entry.patchBytes.data(), entry.patchBytes.size());
}

// The capacity, checked against the one size limit of this stub; a refusal
// names the file that passes the limit (the first, in slot order, at which
// the running total exceeds it).
std::uint32_t ChooseCapacity(const BuildRequest& request, const std::vector<SourceFile>& files,
                             std::uint64_t maxCapacity) {
  const auto passing = [&files](std::uint64_t limit) {
    std::uint64_t total = 0;
    for (const SourceFile& f : files) {
      total += f.size;
      if (total > limit)
        return "\"" + f.shownPath + "\" (" + std::to_string(f.size) + " bytes) brings the files to " +
               std::to_string(total) + " bytes";
    }
    return std::string();
  };
  if (const std::string file = passing(maxCapacity); !file.empty())
    throw PackError(file + "; " + SizeLimitText(maxCapacity));
  std::uint64_t total = 0;
  for (const SourceFile& f : files) total += f.size;
  const std::uint64_t capacity = request.capacity.value_or(total);
  if (capacity > maxCapacity)
    throw PackError("--capacity " + std::to_string(capacity) + " is too large; " + SizeLimitText(maxCapacity));
  if (const std::string file = passing(capacity); !file.empty())
    throw PackError(file + ", more than --capacity " + std::to_string(capacity));
  return static_cast<std::uint32_t>(capacity);
}

// The file version of the release's bin\Kalmtor.exe. Throws PackError, with
// the way out (--version), when there is no such file or no version to read.
FourPartVersion MainProgramVersion(const std::vector<SourceFile>& files) {
  const auto main = std::find_if(files.begin(), files.end(), [](const SourceFile& f) {
    return UpperCased(f.containerName) == "BIN\\KALMTOR.EXE";
  });
  const std::string needed =
      ": give --version with the release's version (the Updater records it as the detection value and compares "
      "it with an installed Vireplan's)";
  if (main == files.end()) throw PackError("no --version, and the release has no bin\\Kalmtor.exe to read it from" + needed);
  const std::string label = "the release's \"" + main->shownPath + "\"";
  std::optional<VersionFacts> facts;
  try {
    const std::vector<std::uint8_t> image = ReadWholeFile(main->path, "the release's main program");
    facts = ReadVersionResource(image, ParsePe32(image, label), label);
  } catch (const PackError& e) {
    throw PackError(std::string("no --version, and the version of bin\\Kalmtor.exe cannot be read (") + e.what() +
                    ")" + needed);
  }
  if (!facts) throw PackError("no --version, and " + label + " has no version resource" + needed);
  return facts->fileVersion;
}

// The version the Updater is packed with: --version, else the file version
// of the release's main program (said through `note`). None for a stub
// without a version resource, which can carry no version (warned about).
std::optional<FourPartVersion> ChooseVersion(const BuildRequest& request, bool stubVersioned,
                                             const std::vector<SourceFile>& files) {
  if (request.version) return request.version;
  if (!stubVersioned) return std::nullopt;
  const FourPartVersion version = MainProgramVersion(files);
  if (request.note) request.note("version " + version.Text() + ", the file version of bin\\Kalmtor.exe (no --version)");
  return version;
}

// The checksum of each entry in slot order, known before a delta is
// written: a patch's from its bytes, a whole file's from when it was compared.
std::vector<std::uint32_t> DeltaEntryChecksums(const DeltaBuild& delta) {
  std::vector<std::uint32_t> checksums;
  for (const DeltaEntry& e : delta.entries)
    checksums.push_back(e.patch ? Crc32c(e.patchBytes.data(), e.patchBytes.size()) : e.resultCrc);
  return checksums;
}

// A delta's plain tables: header, names, the checksum and delta records.
std::vector<std::uint8_t> DeltaTables(const std::vector<SourceFile>& files, std::uint32_t capacity,
                                      const DeltaBuild& delta) {
  std::vector<std::uint8_t> tables = MakeContainerHeader(files, capacity);
  const std::vector<std::uint8_t> record = MakeChecksumRecord(tables, DeltaEntryChecksums(delta));
  std::copy(record.begin(), record.end(), tables.begin() + PayloadContainer::kReservedOffset);
  const std::vector<std::uint8_t> deltaRecord = MakeDeltaRecord(delta);
  std::copy(deltaRecord.begin(), deltaRecord.end(), tables.begin() + PayloadContainer::kDeltaOffset);
  return tables;
}

// A delta's tables as the stream of the slots in use, deflated behind the
// packed tag: a small delta's fixed layout is mostly zeros.
std::vector<std::uint8_t> PackTables(const std::vector<SourceFile>& files, std::uint32_t capacity,
                                     const DeltaBuild& delta) {
  const std::vector<std::uint8_t> tables = DeltaTables(files, capacity, delta);
  const std::optional<std::vector<std::uint8_t>> stream = CompactTables(tables.data());
  if (!stream) throw PackError("the tables do not pack into their stream (a fault of quenta-pack)");
  const std::vector<std::uint8_t> deflated = DeflateRaw(*stream);
  std::vector<std::uint8_t> packed(PayloadContainer::kPackedTablesTag,
                                   PayloadContainer::kPackedTablesTag + sizeof PayloadContainer::kPackedTablesTag);
  packed.resize(PayloadContainer::kPackedTablesOffset);
  Put32(packed, 8, static_cast<std::uint32_t>(deflated.size()));
  Put32(packed, 12, Crc32c(tables.data(), tables.size()));
  packed.insert(packed.end(), deflated.begin(), deflated.end());
  return packed;
}

// A small delta's whole container coded in one stream, where that is
// smaller than its packed tables and patches: the patches then carry their
// streams stored (the insert bytes either stored or as the patch coded
// them, whichever codes smaller) and share the coding's statistics.
void CodeWhole(PreparedBuild& build) {
  std::uint64_t smallest = build.packedTables.size();
  for (const DeltaEntry& e : build.delta->entries) {
    if (!e.patch || e.stored.insertsStored.empty()) return;
    smallest += e.patchBytes.size();
  }
  for (const bool codedInserts : {false, true}) {
    DeltaBuild stored = *build.delta;
    std::vector<SourceFile> files = build.files;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
      DeltaEntry& e = stored.entries[i];
      e.patchBytes = codedInserts && !e.stored.insertsCoded.empty() ? e.stored.insertsCoded : e.stored.insertsStored;
      files[i].size = e.patchBytes.size();
      total += files[i].size;
    }
    if (total > container_coding::kMaxData) continue;
    const std::uint32_t capacity = static_cast<std::uint32_t>(total);
    std::vector<std::uint8_t> container = DeltaTables(files, capacity, stored);
    for (const DeltaEntry& e : stored.entries)
      container.insert(container.end(), e.patchBytes.begin(), e.patchBytes.end());
    std::optional<std::vector<std::uint8_t>> block = CodeContainer(container);
    if (!block || block->size() >= smallest) continue;
    smallest = block->size();
    build.delta = std::move(stored);
    build.files = std::move(files);
    build.total = total;
    build.capacity = capacity;
    build.packedTables = std::move(*block);
    build.codedWhole = true;
  }
}

// The entries' data after the header: patches from memory, files streamed
// and summed; then the checksum record a full update's header left open.
void WriteEntries(const PreparedBuild& build, const std::vector<std::uint8_t>& header, ImageWriter& writer,
                  Progress& progress, const std::function<void(const SourceFile&)>& onEntry) {
  const auto isPatch = [&build](std::size_t i) { return build.delta && build.delta->entries[i].patch; };
  PayloadReader reader(PayloadSources(build, writer.Written()), build.files.size());
  std::vector<std::uint32_t> patchChecksums(build.files.size());
  for (std::size_t i = 0; i < build.files.size(); ++i) {
    if (onEntry) onEntry(build.files[i]);
    if (isPatch(i))
      patchChecksums[i] = EmitPatch(build.delta->entries[i], writer, progress);
    else
      StreamFile(build.files[i], reader, writer, progress);
  }
  PayloadReader::Sums sums = reader.Finish();
  writer.AddSummed(sums.image);
  std::vector<std::uint32_t> entryChecksums = std::move(sums.entryCrcs);
  for (std::size_t i = 0; i < build.files.size(); ++i)
    if (isPatch(i)) entryChecksums[i] = patchChecksums[i];
  const std::uint64_t sectionStart = build.placement.pointerToRawData;
  writer.PadTo(sectionStart + build.placement.sizeOfRawData);
  if (build.delta) {
    // The packed tables carry the checksums taken when the files were compared.
    const std::vector<std::uint32_t> compared = DeltaEntryChecksums(*build.delta);
    for (std::size_t i = 0; i < build.files.size(); ++i)
      if (entryChecksums[i] != compared[i])
        throw PackError("\"" + build.files[i].shownPath + "\" changed while it was packed");
  } else {
    // The checksums are known only now; the header went out with zeros in their place.
    const std::vector<std::uint8_t> record = MakeChecksumRecord(header, entryChecksums);
    writer.Patch(sectionStart + PayloadContainer::kReservedOffset, record.data(), record.size());
  }
}

}  // namespace

std::vector<std::uint8_t> MakeContainerHeader(const std::vector<SourceFile>& files, std::uint32_t capacity) {
  std::vector<std::uint8_t> header(PayloadContainer::kDataOffset, 0);
  std::memcpy(header.data(), PayloadContainer::kMagic, sizeof PayloadContainer::kMagic);
  Put32(header, PayloadContainer::kCapacityOffset, capacity);
  Put32(header, PayloadContainer::kCountOffset, static_cast<std::uint32_t>(files.size()));
  for (std::size_t i = 0; i < files.size(); ++i) {
    Put32(header, PayloadContainer::kSizeTableOffset + 4 * i, static_cast<std::uint32_t>(files[i].size));
    std::memcpy(&header[PayloadContainer::kNameTableOffset + i * PayloadContainer::kNameSlotSize],
                files[i].containerName.data(), files[i].containerName.size());
  }
  return header;
}

PreparedBuild PrepareBuild(const BuildRequest& request) {
  CheckOutputPath(request.output, request.stub, request.from);
  PreparedBuild build;
  build.stub = ReadWholeFile(request.stub, "the stub");
  const std::string stubLabel = "the stub \"" + Utf8Of(request.stub) + "\"";
  const PeHeaders stubHeaders = ParsePe32(build.stub, stubLabel);
  RefuseSignedStub(stubHeaders, stubLabel);
  const bool stubVersioned = ReadVersionResource(build.stub, stubHeaders, stubLabel).has_value();
  build.files = CollectPayload(request, build.excluded);
  Warn(request, build.files, request.version || stubVersioned);
  const std::optional<FourPartVersion> version = ChooseVersion(request, stubVersioned, build.files);
  if (request.order) ApplyOrderFile(build.files, *request.order);
  if (request.base) build.delta = PrepareDelta(request, build.files);
  for (const SourceFile& f : build.files) build.total += f.size;
  if (version) SetVersionResource(build.stub, *version, stubLabel);
  build.capacity = ChooseCapacity(request, build.files, MaxCapacity(build.stub, stubLabel));

  if (build.delta) {
    build.packedTables = PackTables(build.files, build.capacity, *build.delta);
    if (!request.capacity) CodeWhole(build);
  }
  const std::uint64_t tables = build.delta ? build.packedTables.size() : PayloadContainer::kDataOffset;
  // A coded container's block holds the data too.
  const std::uint64_t data = build.codedWhole ? 0 : build.total, room = build.codedWhole ? 0 : build.capacity;
  const std::uint32_t fileSize = static_cast<std::uint32_t>(tables + data);
  const std::uint32_t reservedSize = static_cast<std::uint32_t>(tables + room);
  build.placement = AddPayloadSection(build.stub, reservedSize, fileSize, stubLabel);
  return build;
}

void WriteUpdater(const PreparedBuild& build, const std::filesystem::path& output, Progress& progress,
                  const std::function<void(const SourceFile&)>& onEntry) {
  OutputFile out(output);
  out.Reserve(build.placement.pointerToRawData + build.placement.sizeOfRawData);
  ImageWriter writer(out);
  writer.Emit(build.stub.data(), build.stub.size());
  writer.PadTo(build.placement.pointerToRawData);
  const std::vector<std::uint8_t> header =
      build.delta ? build.packedTables : MakeContainerHeader(build.files, build.capacity);
  writer.Emit(header.data(), header.size());

  if (build.codedWhole) {
    // The block holds the entries' data as well.
    for (const SourceFile& f : build.files) {
      if (onEntry) onEntry(f);
      progress.Advance(f.size);
    }
    writer.PadTo(build.placement.pointerToRawData + build.placement.sizeOfRawData);
  } else {
    WriteEntries(build, header, writer, progress, onEntry);
  }

  std::uint8_t checksum[4];
  const std::uint32_t value = writer.Checksum();
  for (int i = 0; i < 4; ++i) checksum[i] = static_cast<std::uint8_t>(value >> (8 * i));
  out.WriteAt(build.placement.checkSumOffset, checksum, sizeof checksum);
  out.Commit();
}
