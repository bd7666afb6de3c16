/*
 * Checks a packed program against a folder. It recomputes the PE checksum, then reads the
 * container's checksum and delta records, and compares each entry with the folder file of the same
 * container name. Entries matched by name are taken out of a map, so the names left over are
 * folder files that the program lacks. For a delta, those leftovers are instead compared with the
 * base folder. Every finding collects in a Differences list, which is printed as lines or JSON,
 * and the exit code is 0 only when that list is empty.
 */
#include "VerifyCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Cp1252.h"
#include "Json.h"
#include "PackedImage.h"
#include "PeImage.h"
#include "Progress.h"
#include "SourceTree.h"
#include "SystemFiles.h"
#include "payload/Crc32c.h"
#include "payload/NameTests.h"

namespace fs = std::filesystem;

namespace {

// The sizes are compared first, so the loop never reads past either end. The file is then compared
// in 1 MiB pieces. A short read, such as from a file that shrank after it was listed, counts as
// different.
bool SameContent(const SourceFile& file, const PayloadEntry& e) {
  if (file.size != e.size) return false;
  std::ifstream in(file.path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  std::uint64_t done = 0;
  while (done < e.size) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), e.size - done));
    if (!in.read(buffer.data(), static_cast<std::streamsize>(want))) return false;
    if (std::memcmp(buffer.data(), e.data + done, want) != 0) return false;
    done += want;
  }
  return true;
}

// A patch entry against its file: the recorded result's size and CRC32C.
bool SameAsResult(const SourceFile& file, const EntryDelta& d) {
  // The container holds a patch rather than the file, so the file is checked against the recorded
  // result. The CRC is chained piece by piece, starting from 0: a 2.5 MiB file is summed as 1 MiB,
  // 1 MiB, then 0.5 MiB, with each call seeded by the previous value.
  if (file.size != d.resultSize) return false;
  std::ifstream in(file.path, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  std::uint32_t crc = 0;
  for (std::uint64_t done = 0; done < file.size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), file.size - done));
    if (!in.read(buffer.data(), static_cast<std::streamsize>(want))) return false;
    crc = Crc32c(buffer.data(), want, crc);
    done += want;
  }
  return crc == d.resultCrc;
}

// Two folder files must have equal sizes and identical bytes. A read failing on either file counts
// as different.
bool SameFiles(const SourceFile& a, const SourceFile& b) {
  if (a.size != b.size) return false;
  std::ifstream inA(a.path, std::ios::binary), inB(b.path, std::ios::binary);
  std::vector<char> bufferA(1 << 20), bufferB(1 << 20);
  for (std::uint64_t done = 0; done < a.size;) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bufferA.size(), a.size - done));
    if (!inA.read(bufferA.data(), static_cast<std::streamsize>(want)) ||
        !inB.read(bufferB.data(), static_cast<std::streamsize>(want)) ||
        std::memcmp(bufferA.data(), bufferB.data(), want) != 0)
      return false;
    done += want;
  }
  return true;
}

// What verify found: a kind for scripts, the entry's name (empty for the
// image as a whole) and the line it prints.
struct Difference {
  // Scripts filter on this field in the JSON output.
  std::string kind;
  // When this is empty, JSON writes null.
  std::string name;
  std::string text;
};

class Differences {
 public:
  void Add(std::string kind, std::string name, std::string text) {
    list_.push_back({std::move(kind), std::move(name), std::move(text)});
  }
  bool empty() const { return list_.empty(); }
  void Print(std::ostream& err) const {
    for (const Difference& d : list_) err << d.text << "\n";
    err << list_.size() << (list_.size() == 1 ? " difference\n" : " differences\n");
  }
  // Count and total come from the container, not from the findings. The findings array stays empty
  // when verification succeeds.
  void PrintJson(std::ostream& out, const PayloadContainer& c) const {
    out << "{\"verified\": " << (list_.empty() ? "true" : "false") << ", \"count\": " << c.EntryCount()
        << ", \"total\": " << c.TotalSize() << ", \"differences\": [";
    for (std::size_t i = 0; i < list_.size(); ++i)
      out << (i ? ",\n  " : "\n  ") << "{\"kind\": " << JsonString(list_[i].kind)
          << ", \"name\": " << (list_[i].name.empty() ? "null" : JsonString(list_[i].name))
          << ", \"text\": " << JsonString(list_[i].text) << "}";
    out << "]}\n";
  }

 private:
  std::vector<Difference> list_;
};

// The checksum record as the Updater reads it: false when the entries'
// checksums cannot be compared.
bool CheckChecksumRecord(const PayloadContainer& c, Differences& found) {
  const std::uint32_t format = c.ChecksumFormat();
  // A format of 0 means no record was written. Without a known format, the stored entry checksums
  // mean nothing, so the caller skips comparing them.
  if (format != PayloadContainer::kChecksumFormat) {
    found.Add("checksumRecord", "",
              format == 0 ? "no checksum record: the Updater would refuse this payload"
                          : "checksum record of unknown format " + std::to_string(format));
    return false;
  }
  // A header mismatch is recorded, but the function still returns true, so the entries' checksums
  // are compared anyway.
  if (!c.HeaderMatchesChecksum()) found.Add("headerChecksum", "", "checksum differs: the header and tables");
  return true;
}

// Each entry against its stored checksum and its file in the folder.
// A delta carries only what changed since its base: a patch entry matches
// its file by the recorded result, and a file it does not carry must be the
// base release's (checked only with --base).
void CompareEntries(const PayloadContainer& c, const std::vector<SourceFile>& files, bool checksums,
                    const std::vector<SourceFile>* baseFiles, Console& con, Differences& found) {
  // Keys are the exact container names. Each match is erased, so the names left after the loop are
  // files the program does not carry.
  std::map<std::string, const SourceFile*> byName;
  for (const SourceFile& f : files) byName[f.containerName] = &f;
  Progress progress("verifying", c.TotalSize(), con.ShowsProgress());
  for (const PayloadEntry e : c) {
    const std::string name = Cp1252ToUtf8(e.name);
    bool same = true;
    // The CRC is computed only when the record can be trusted; otherwise 0 is a placeholder that
    // is never compared.
    const std::uint32_t actual = checksums ? Crc32c(e.data, e.size) : 0;
    if (checksums && actual != c.StoredChecksum(e.index)) {
      found.Add("entryChecksum", name, "checksum differs: " + name + " (stored " +
                HexChecksum(c.StoredChecksum(e.index)) + ", data " + HexChecksum(actual) + ")");
      same = false;
    }
    // The lookup uses the entry's raw name bytes. The UTF-8 form built above is used only in
    // messages.
    const auto it = byName.find(std::string(e.name));
    if (it == byName.end()) {
      found.Add("onlyInProgram", name, "only in the program: " + name);
      same = false;
    } else {
      const EntryDelta delta = c.Delta(e.index);
      // A patch entry is judged by its recorded result, and a whole entry by its bytes.
      if (delta.patch ? !SameAsResult(*it->second, delta) : !SameContent(*it->second, e)) {
        found.Add("different", name, "different: " + name);
        same = false;
      }
      byName.erase(it);
    }
    if (same && con.Verbose()) con.out << "identical: " << name << "\n";
    progress.Advance(e.size);
  }
  // In a full container, every folder file left unmatched is a difference.
  if (!c.IsDelta()) {
    for (const auto& [name, file] : byName)
      found.Add("onlyInFolder", file->shownPath, "only in the folder: " + file->shownPath);
    return;
  }
  std::map<std::string, const SourceFile*> base;
  if (baseFiles)
    for (const SourceFile& f : *baseFiles) base[UpperCased(f.containerName)] = &f;
  // Files a delta does not carry must be unchanged since the base. They are matched to the base
  // case-insensitively through UpperCased names, and a missing or differing base file is reported.
  for (const auto& [name, file] : byName) {
    if (!baseFiles) {
      if (con.Verbose()) con.out << "not carried (unchanged since the base, not compared without --base): "
                                 << file->shownPath << "\n";
      continue;
    }
    const auto old = base.find(UpperCased(name));
    if (old == base.end() || !SameFiles(*file, *old->second))
      found.Add("notCarried", file->shownPath, "changed since the base but not carried: " + file->shownPath);
  }
}

}  // namespace

int VerifyCommand(const ParsedArgs& p, Console& c) {
  if (p.words.size() != 1) throw UsageError{"verify takes a program file and --against <folder>"};
  const PackedImage image(PathFromUtf8(p.words[0]));
  const fs::path against = PathFromUtf8(p.Required("--against"));
  SourceTree tree = CollectSourceFiles(against, p.All("--exclude"));
  RefuseProblems(tree.problems, against);

  Differences found;
  const std::uint32_t checksum = ComputePeChecksum(image.Bytes(), image.Headers().CheckSumOffset());
  if (checksum != image.Headers().checkSum) found.Add("peChecksum", "", "the PE checksum is wrong");
  // A program without a payload section skips the record checks and entry checksums, but its
  // entries are still compared.
  const bool checksums = image.HasSection() && CheckChecksumRecord(image.Container(), found);
  std::string deltaRefusal;
  // The delta record is checked only when the checksum record has the known format.
  if (checksums && !image.Container().CheckDeltaRecord(deltaRefusal))
    found.Add("deltaRecord", "", Cp1252ToUtf8(deltaRefusal));
  std::optional<SourceTree> base;
  // The base folder is collected with the same --exclude patterns as the compared folder.
  if (const auto folder = p.Value("--base")) base = CollectSourceFiles(PathFromUtf8(*folder), p.All("--exclude"));
  CompareEntries(image.Container(), tree.files, checksums, base ? &base->files : nullptr, c, found);

  if (p.Flag("--json")) {
    found.PrintJson(c.out, image.Container());
  } else if (!found.empty()) {
    found.Print(c.err);
  } else if (!c.Quiet()) {
    c.out << "verified: " << image.Container().EntryCount() << " files, " << image.Container().TotalSize()
          << " bytes identical\n";
  }
  // The exit code is 1 whenever any difference was found, including in --json mode.
  return found.empty() ? 0 : 1;
}

