#include "Commands.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "Cp1252.h"
#include "PackError.h"
#include "PackedImage.h"
#include "SourceTree.h"
#include "SystemFiles.h"
#include "UpdaterBuilder.h"
#include "VersionResource.h"
#include "payload/Crc32c.h"
#include "payload/UpdatePlan.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kUsage = R"(quenta-pack - makes and checks Updater programs that carry their payload

Usage:
  quenta-pack build --stub <Updater.exe> --from <folder> [--order <list file>]
                    [--capacity N] [--version A.B.C.D] -o <out.exe>
  quenta-pack list <exe> [--json]
  quenta-pack plan <exe> [--json]
  quenta-pack extract <exe> <folder>
  quenta-pack verify <exe> --against <folder>
  quenta-pack --help

build    Writes <out.exe>: the stub's bytes plus a ".payload" section holding
         every file below <folder> (at most 300 files). The whole image,
         stub and capacity included, may take at most 1073741824 bytes
         (1 GiB) of address space, the most a 32-bit process maps reliably
         in one piece (docs/release.md); with the Updater stub that leaves
         about 1,073,000,000 bytes for the files. Names are stored relative
         to <folder> with "\" separators in code page 1252, at most 99
         bytes; empty folders are not stored. Files are stored in ascending
         order of the bytes of those names, unless --order names a list
         file: one relative path a line ("/" or "\"), every file of the
         folder exactly once. --capacity sets the reserved data size
         (default: the data size). --version writes the release's version
         into the version resource (file and product version, and the
         "FileVersion" and "ProductVersion" texts); without it the stub's
         bytes stay unchanged. The same inputs give the same output bytes.
         On failure no output file is left behind.
list     Prints the program's version, then index, size, offset in the data
         area and name of every entry, and the total; --json prints the same
         as JSON, with each entry's stored CRC32C checksum ("crc32c", null
         without a checksum record) and the record's format
         ("checksumFormat", 0 without one).
plan     Prints what the Updater will do with its payload, decided from the
         entry names as the Updater decides: the kind of update (full,
         catalogue, cad3, cad4), the entries staged and renamed over the two
         executables, the entries left out when their folder cannot be
         created, whether the DIN 18599 files are written, and the actions
         after the copy. build prints the same plan.
extract  Writes every entry below <folder>, which must be missing or empty.
verify   Checks the PE checksum, the container's checksums (the header's and
         every entry's, as the Updater checks them before it writes) and that
         the container holds exactly the files of <folder>, byte for byte.

Exit code 0 on success, 1 on a failure or a difference, 2 on a usage error.
)";

struct UsageError {
  std::string message;
};

fs::path ContainerNameToPath(std::string_view name) {
  std::string path = Cp1252ToUtf8(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return PathFromUtf8(path);
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string HexChecksum(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

std::uint64_t ParseCount(const std::string& text) {
  if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), ::isdigit))
    throw UsageError{"--capacity needs a number of bytes, not \"" + text + "\""};
  return std::stoull(text);
}

// Splits `args` into positional words and --options with a value.
struct ParsedArgs {
  std::vector<std::string> words;
  std::map<std::string, std::string> options;
  bool json = false;
};

ParsedArgs Parse(const std::vector<std::string>& args, const std::vector<std::string>& valueOptions) {
  ParsedArgs parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      parsed.json = true;
    } else if (std::find(valueOptions.begin(), valueOptions.end(), a) != valueOptions.end()) {
      if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
      if (!parsed.options.emplace(a, args[++i]).second) throw UsageError{a + " given twice"};
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError{"unknown option " + a};
    } else {
      parsed.words.push_back(a);
    }
  }
  return parsed;
}

std::string Required(const ParsedArgs& p, const std::string& option) {
  const auto it = p.options.find(option);
  if (it == p.options.end()) throw UsageError{"missing " + option};
  return it->second;
}

std::vector<std::string_view> EntryNames(const PayloadContainer& c) {
  std::vector<std::string_view> names;
  for (std::uint32_t i = 0; i < c.entryCount(); ++i) names.push_back(c.entryName(i));
  return names;
}

std::string JsonNames(const std::vector<std::string_view>& names, const std::vector<std::uint32_t>& indices) {
  std::string out = "[";
  for (std::size_t i = 0; i < indices.size(); ++i)
    out += (i ? ", " : "") + JsonString(Cp1252ToUtf8(names[indices[i]]));
  return out + "]";
}

std::string JsonTexts(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + JsonString(texts[i]);
  return out + "]";
}

const char* KindInWords(UpdateKind kind) {
  switch (kind) {
    case UpdateKind::Catalogue:
      return "catalogue data update (no wait for running programs, no network warning)";
    case UpdateKind::Cad3:
      return "Vireplan 3 update (the companion CAD product's setup)";
    case UpdateKind::Cad4:
      return "Vireplan 4 update (the companion CAD product's setup)";
    case UpdateKind::Full:
      break;
  }
  return "full update (network warning, waits while Kalmtor or Ostrel runs)";
}

std::string Entries(std::size_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

void PrintPlan(const PayloadContainer& c, std::ostream& out) {
  const std::vector<std::string_view> names = EntryNames(c);
  const UpdatePlan plan = PlanUpdate(names);
  const AfterCopy after = AfterCopyActions(plan, names);
  out << "plan: " << UpdateKindName(plan.kind) << ", a " << KindInWords(plan.kind) << "\n";
  if (plan.cadSetup)
    out << "  CAD setup: " << Cp1252ToUtf8(names[plan.cadSetupIndex]) << (plan.cad32Bit ? " (32-bit)" : "") << "\n";
  for (const std::uint32_t i : plan.staged)
    out << "  staged, then renamed over the "
        << (StagingOf(names[i]) == Staging::MainProgram ? "bin\\KALMTOR.EXE" : "bin\\OSTREL.EXE") << ": "
        << Cp1252ToUtf8(names[i]) << "\n";
  if (!plan.skippedWhenFolderFails.empty())
    out << "  left out where \"Dokumente\" or \"Fotoaufmass\" cannot be created: "
        << Entries(plan.skippedWhenFolderFails.size()) << "\n";
  out << "  DIN 18599 files: "
      << (plan.din18599 ? "written" : "not written (no entry name holds \"InstallDIN18599\")");
  if (!plan.din18599 && !plan.din18599Entries.empty())
    out << ", " << Entries(plan.din18599Entries.size()) << " below bin\\DIN18599 left out";
  out << "\n  after the copy" << (after.condition.empty() ? "" : " (" + after.condition + ")") << ":\n";
  for (std::size_t i = 0; i < after.actions.size(); ++i) out << "    " << i + 1 << ". " << after.actions[i] << "\n";
}

void PrintPlanJson(const PayloadContainer& c, std::ostream& out) {
  const std::vector<std::string_view> names = EntryNames(c);
  const UpdatePlan plan = PlanUpdate(names);
  const AfterCopy after = AfterCopyActions(plan, names);
  out << "{\"kind\": " << JsonString(UpdateKindName(plan.kind)) << ", \"catalogue\": " << std::boolalpha
      << plan.catalogue << ", \"cadSetup\": "
      << (plan.cadSetup ? JsonString(Cp1252ToUtf8(names[plan.cadSetupIndex])) : std::string("null"))
      << ", \"cad32bit\": " << plan.cad32Bit << ",\n \"staged\": " << JsonNames(names, plan.staged)
      << ",\n \"skippedWhenPresent\": " << JsonNames(names, plan.skippedWhenFolderFails)
      << ",\n \"din18599\": " << plan.din18599 << ", \"din18599Entries\": " << JsonNames(names, plan.din18599Entries)
      << ",\n \"afterCopy\": " << JsonTexts(after.actions)
      << ", \"afterCopyCondition\": " << JsonString(after.condition) << "}\n";
}

int Plan(const std::vector<std::string>& args, std::ostream& out) {
  const ParsedArgs p = Parse(args, {});
  if (p.words.size() != 1) throw UsageError{"plan takes one program file"};
  const PackedImage image(PathFromUtf8(p.words[0]));
  if (p.json) {
    PrintPlanJson(image.container(), out);
  } else {
    PrintPlan(image.container(), out);
  }
  return 0;
}

int Build(const std::vector<std::string>& args, std::ostream& out) {
  const ParsedArgs p = Parse(args, {"--stub", "--from", "--order", "--capacity", "--version", "-o"});
  if (!p.words.empty() || p.json) throw UsageError{"build takes only options"};
  BuildRequest request;
  request.stub = PathFromUtf8(Required(p, "--stub"));
  request.from = PathFromUtf8(Required(p, "--from"));
  request.output = PathFromUtf8(Required(p, "-o"));
  if (p.options.count("--order")) request.order = PathFromUtf8(p.options.at("--order"));
  if (p.options.count("--capacity")) request.capacity = ParseCount(p.options.at("--capacity"));
  if (p.options.count("--version")) {
    request.version = ParseVersionText(p.options.at("--version"));
    if (!request.version)
      throw UsageError{"--version needs four numbers from 0 to 65535 with dots between, such as 18.17.0.3, not \"" +
                       p.options.at("--version") + "\""};
  }
  request.showProgress = StderrIsTerminal();
  BuildUpdater(request);
  out << "wrote " << Utf8Of(request.output) << "\n";
  PrintPlan(PackedImage(request.output).container(), out);
  return 0;
}

int List(const std::vector<std::string>& args, std::ostream& out) {
  const ParsedArgs p = Parse(args, {});
  if (p.words.size() != 1) throw UsageError{"list takes one program file"};
  const PackedImage image(PathFromUtf8(p.words[0]));
  const PayloadContainer& c = image.container();
  const std::optional<VersionFacts> version = ReadVersionResource(image.bytes(), image.headers(), p.words[0]);
  std::uint64_t offset = 0;
  if (p.json) {
    out << "{\"version\": ";
    if (version) {
      out << "{\"file\": " << JsonString(version->fileVersion.text())
          << ", \"product\": " << JsonString(version->productVersion.text())
          << ", \"fileVersionText\": " << JsonString(version->fileVersionText)
          << ", \"productVersionText\": " << JsonString(version->productVersionText) << "},\n ";
    } else {
      out << "null,\n ";
    }
    out << "\"entries\": [";
    const bool checksums = c.checksumFormat() == PayloadContainer::kChecksumFormat;
    for (const PayloadEntry e : c) {
      out << (e.index ? ",\n  " : "\n  ") << "{\"index\": " << e.index << ", \"size\": " << e.size
          << ", \"offset\": " << offset << ", \"crc32c\": "
          << (checksums ? JsonString(HexChecksum(c.storedChecksum(e.index))) : "null")
          << ", \"name\": " << JsonString(Cp1252ToUtf8(e.name)) << "}";
      offset += e.size;
    }
    out << "],\n \"count\": " << c.entryCount() << ", \"total\": " << c.totalSize()
        << ", \"capacity\": " << image.capacity() << ", \"checksumFormat\": " << c.checksumFormat()
        << ", \"kind\": " << JsonString(UpdateKindName(PlanUpdate(c).kind)) << "}\n";
    return 0;
  }
  char line[64];
  if (version) {
    out << "version " << version->fileVersion.text() << " (product " << version->productVersion.text()
        << ", FileVersion \"" << version->fileVersionText << "\", ProductVersion \"" << version->productVersionText
        << "\")\n";
  } else {
    out << "no version resource\n";
  }
  out << "index        size      offset  name\n";
  for (const PayloadEntry e : c) {
    std::snprintf(line, sizeof line, "%5u %11u %11llu  ", e.index, e.size, static_cast<unsigned long long>(offset));
    out << line << Cp1252ToUtf8(e.name) << "\n";
    offset += e.size;
  }
  out << c.entryCount() << " entries, " << c.totalSize() << " bytes, capacity " << image.capacity()
      << (image.hasSection() ? "" : " (no .payload section: an unpacked Updater)") << "\n";
  return 0;
}

void WriteEntry(const fs::path& path, const PayloadEntry& e) {
  fs::create_directories(path.parent_path());
  WriteNewFile(path, e.data, e.size);
}

int Extract(const std::vector<std::string>& args, std::ostream& out) {
  const ParsedArgs p = Parse(args, {});
  if (p.words.size() != 2 || p.json) throw UsageError{"extract takes a program file and a folder"};
  const PackedImage image(PathFromUtf8(p.words[0]));
  const fs::path folder = PathFromUtf8(p.words[1]);
  std::error_code ec;
  if (fs::exists(folder, ec) && !(fs::is_directory(folder, ec) && fs::is_empty(folder, ec)))
    throw PackError("\"" + p.words[1] + "\" must be missing or an empty folder");
  fs::create_directories(folder);
  for (const PayloadEntry e : image.container()) WriteEntry(folder / ContainerNameToPath(e.name), e);
  out << "extracted " << image.container().entryCount() << " files, " << image.container().totalSize()
      << " bytes\n";
  return 0;
}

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

// The container's checksum record against its bytes: every difference the
// Updater would refuse, each reported.
void CheckStoredChecksums(const PayloadContainer& c, const std::function<void(const std::string&)>& report) {
  const std::uint32_t format = c.checksumFormat();
  if (format != PayloadContainer::kChecksumFormat) {
    report(format == 0 ? "no checksum record: the Updater would refuse this payload"
                       : "checksum record of unknown format " + std::to_string(format));
    return;
  }
  if (!c.headerMatchesChecksum()) report("checksum differs: the header and tables");
  for (const PayloadEntry e : c) {
    const std::uint32_t actual = Crc32c(e.data, e.size);
    if (actual != c.storedChecksum(e.index))
      report("checksum differs: " + Cp1252ToUtf8(e.name) + " (stored " + HexChecksum(c.storedChecksum(e.index)) +
             ", data " + HexChecksum(actual) + ")");
  }
}

int Verify(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedArgs p = Parse(args, {"--against"});
  if (p.words.size() != 1 || p.json) throw UsageError{"verify takes a program file and --against <folder>"};
  const PackedImage image(PathFromUtf8(p.words[0]));
  const std::vector<SourceFile> files = CollectSourceFiles(PathFromUtf8(Required(p, "--against")));

  int differences = 0;
  const auto report = [&](const std::string& what) {
    err << what << "\n";
    ++differences;
  };
  const std::uint32_t checksum = ComputePeChecksum(image.bytes(), image.headers().checkSumOffset());
  if (checksum != image.headers().checkSum) report("the PE checksum is wrong");
  if (image.hasSection()) CheckStoredChecksums(image.container(), report);

  std::map<std::string, const SourceFile*> byName;
  for (const SourceFile& f : files) byName[f.containerName] = &f;
  for (const PayloadEntry e : image.container()) {
    const std::string name = Cp1252ToUtf8(e.name);
    const auto it = byName.find(std::string(e.name));
    if (it == byName.end()) {
      report("only in the program: " + name);
      continue;
    }
    if (!SameContent(*it->second, e)) report("different: " + name);
    byName.erase(it);
  }
  for (const auto& [name, file] : byName) report("only in the folder: " + file->relativePath);
  if (differences != 0) {
    err << differences << " differences\n";
    return 1;
  }
  out << "verified: " << image.container().entryCount() << " files, " << image.container().totalSize()
      << " bytes identical\n";
  return 0;
}

}  // namespace

int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    (args.empty() ? err : out) << kUsage;
    return args.empty() ? 2 : 0;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    if (args[0] == "build") return Build(rest, out);
    if (args[0] == "list") return List(rest, out);
    if (args[0] == "plan") return Plan(rest, out);
    if (args[0] == "extract") return Extract(rest, out);
    if (args[0] == "verify") return Verify(rest, out, err);
    throw UsageError{"unknown command " + args[0]};
  } catch (const UsageError& e) {
    err << "quenta-pack: " << e.message << "\n(see quenta-pack --help)\n";
    return 2;
  } catch (const PackError& e) {
    err << "quenta-pack: " << e.what() << "\n";
    return 1;
  } catch (const std::filesystem::filesystem_error& e) {
    err << "quenta-pack: " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc&) {
    err << "quenta-pack: out of memory\n";
    return 1;
  }
}
