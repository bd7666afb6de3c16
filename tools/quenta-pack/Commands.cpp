/*
 * Runs the quenta-pack command line. RunCommandLine turns PackError, filesystem and allocation
 * failures into exit 1. RunTopLevel answers --version and help itself, and otherwise picks a
 * command from kCommands by the first word. RunCommand parses the rest with that command's syntax
 * and turns a UsageError into exit 2. Each command opens or builds a PackedImage and writes
 * through a Console, whose verbosity chooses between per-entry lines, a progress line and silence.
 * list and extract walk the container's entries in order, and extract rebuilds patched files when
 * a base folder is given.
 */
#include "Commands.h"

#include <algorithm>
#include <map>
#include <filesystem>
#include <optional>
#include <sstream>

#include "Arguments.h"
#include "Console.h"
#include "Cp1252.h"
#include "DeltaText.h"
#include "HelpTexts.h"
#include "Json.h"
#include "PackError.h"
#include "PackedImage.h"
#include "PlanText.h"
#include "SystemFiles.h"
#include "UpdaterBuilder.h"
#include "VerifyCommand.h"
#include "VersionResource.h"
#include "payload/Crc32c.h"
#include "payload/NameTests.h"
#include "payload/UpdatePlan.h"
#include "patch/PatchApply.h"
#include "SourceTree.h"

namespace fs = std::filesystem;

namespace {

// Container names are code page 1252 bytes with backslashes between folders. After conversion to
// UTF-8 the backslashes become slashes, which std::filesystem splits into folders on every
// platform, so "bin\app.exe" lands in a bin subfolder.
fs::path ContainerNameToPath(std::string_view name) {
  std::string path = Cp1252ToUtf8(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  return PathFromUtf8(path);
}

std::uint64_t ParseCount(const std::string& text) {
  // Only plain digits are accepted, so a sign, a space or empty text is refused here with the
  // option named. At most twelve digits keep the value below 10^12, well within what stoull
  // returns without throwing.
  if (text.empty() || text.size() > 12 || !std::all_of(text.begin(), text.end(), ::isdigit))
    throw UsageError{"--capacity needs a number of bytes, not \"" + text + "\""};
  return std::stoull(text);
}

void ExpectWords(const ParsedArgs& p, std::size_t count, const char* what) {
  if (p.words.size() != count) throw UsageError{what};
}

int Plan(const ParsedArgs& p, Console& c) {
  ExpectWords(p, 1, "plan takes one program file");
  const PackedImage image(PathFromUtf8(p.words[0]));
  // The JSON plan is collected into a string so that WithDeltaMember receives the complete text,
  // together with the container, before anything reaches c.out.
  if (p.Flag("--json")) {
    std::ostringstream json;
    PrintPlanJson(image.Container(), json);
    c.out << WithDeltaMember(json.str(), image.Container());
  } else {
    PrintPlan(image.Container(), c.out);
    PrintDeltaPlan(image.Container(), c.out);
  }
  return 0;
}

// The three callbacks capture the Console by reference, so the request must not outlive that
// Console; Build uses both within one call.
BuildRequest RequestOf(const ParsedArgs& p, Console& c) {
  BuildRequest request;
  request.stub = PathFromUtf8(p.Required("--stub"));
  request.from = PathFromUtf8(p.Required("--from"));
  request.output = PathFromUtf8(p.Required("-o"));
  if (const auto order = p.Value("--order")) request.order = PathFromUtf8(*order);
  if (const auto capacity = p.Value("--capacity")) request.capacity = ParseCount(*capacity);
  if (const auto version = p.Value("--version")) {
    request.version = ParseVersionText(*version);
    // An empty result from ParseVersionText becomes a usage error that quotes the text and shows
    // the expected form.
    if (!request.version)
      throw UsageError{"--version needs four numbers from 0 to 65535 with dots between, such as 18.17.0.3, not \"" +
                       *version + "\""};
  }
  if (const auto base = p.Value("--base")) {
    // --version is read before --base so that this check can see it; a delta needs the new version
    // to compare with the base release's version.
    if (!request.version) throw UsageError{"--base needs --version: a delta goes from the base release to this one"};
    request.base = PathFromUtf8(*base);
  }
  request.excludes = p.All("--exclude");
  request.strict = p.Flag("--strict");
  // Under --strict a warning refuses the build, so it is shown even with -q.
  const bool shown = !c.Quiet() || request.strict;
  // `shown` is fixed when the request is made. Notes follow -q alone, so --strict does not bring
  // them back.
  request.warn = [&c, shown](const std::string& warning) {
    if (shown) c.err << "quenta-pack: warning: " << warning << "\n";
  };
  request.note = [&c](const std::string& note) {
    if (!c.Quiet()) c.out << note << "\n";
  };
  // A large file takes minutes to diff: the progress names it.
  request.diffing = [&c](std::size_t number, std::size_t count, const std::string& name) {
    // std::endl flushes each progress line to stderr so it shows while the diff runs. With -v,
    // ShowsProgress is false and the plain line goes to out instead.
    if (c.ShowsProgress()) c.err << "diffing " << number << " of " << count << ": " << name << std::endl;
    if (c.Verbose()) c.out << "diffing " << name << "\n";
  };
  return request;
}

int Build(const ParsedArgs& p, Console& c) {
  if (!p.words.empty()) throw UsageError{"build takes only options, not \"" + p.words[0] + "\""};
  const BuildRequest request = RequestOf(p, c);
  const PreparedBuild build = PrepareBuild(request);
  if (c.Verbose())
    for (const std::string& path : build.excluded) c.out << "left out by --exclude: " << path << "\n";
  {
    // The inner braces end the Progress before the summary below is written to out.
    Progress progress("packing", build.total, c.ShowsProgress());
    WriteUpdater(build, request.output, progress, [&c](const SourceFile& f) {
      if (c.Verbose()) c.out << "packing " << f.shownPath << " (" << f.size << " bytes)\n";
    });
  }
  if (c.Quiet()) return 0;
  c.out << "wrote " << Utf8Of(request.output) << "\n";
  // The output is opened again and its plan is printed from the file, so the summary reports what
  // was actually written rather than what was requested.
  const PackedImage written(request.output);
  PrintPlan(written.Container(), c.out);
  PrintDeltaPlan(written.Container(), c.out);
  return 0;
}

// Each entry's offset is the running sum of the sizes before it, so entries of 100 and 50 bytes
// get offsets 0 and 100.
void PrintListJson(const PackedImage& image, const std::optional<VersionFacts>& version, std::ostream& out) {
  const PayloadContainer& c = image.Container();
  out << "{\"version\": ";
  if (version) {
    out << "{\"file\": " << JsonString(version->fileVersion.Text())
        << ", \"product\": " << JsonString(version->productVersion.Text())
        << ", \"fileVersionText\": " << JsonString(version->fileVersionText)
        << ", \"productVersionText\": " << JsonString(version->productVersionText) << "},\n ";
  } else {
    out << "null,\n ";
  }
  out << "\"entries\": [";
  // Stored checksums are read only when the container's format equals the one --version reports.
  // Any other format gives "crc32c": null for every entry.
  const bool checksums = c.ChecksumFormat() == PayloadContainer::kChecksumFormat;
  std::uint64_t offset = 0;
  for (const PayloadEntry e : c) {
    out << (e.index ? ",\n  " : "\n  ") << "{\"index\": " << e.index << ", \"size\": " << e.size
        << ", \"offset\": " << offset << ", \"crc32c\": "
        << (checksums ? JsonString(HexChecksum(c.StoredChecksum(e.index))) : "null")
        << ", \"name\": " << JsonString(Cp1252ToUtf8(e.name)) << "}";
    offset += e.size;
  }
  out << "],\n \"count\": " << c.EntryCount() << ", \"total\": " << c.TotalSize()
      << ", \"capacity\": " << image.Capacity() << ", \"checksumFormat\": " << c.ChecksumFormat()
      << ",\n \"delta\": " << DeltaJson(c) << ", \"kind\": " << JsonString(UpdateKindName(PlanUpdate(c).kind))
      << "}\n";
}

int List(const ParsedArgs& p, Console& c) {
  ExpectWords(p, 1, "list takes one program file");
  const PackedImage image(PathFromUtf8(p.words[0]));
  const std::optional<VersionFacts> version = ReadVersionResource(image.Bytes(), image.Headers(), p.words[0]);
  if (p.Flag("--json")) {
    PrintListJson(image, version, c.out);
    return 0;
  }
  if (version) {
    c.out << "version " << version->fileVersion.Text() << " (product " << version->productVersion.Text()
          << ", FileVersion \"" << version->fileVersionText << "\", ProductVersion \""
          << version->productVersionText << "\")\n";
  } else {
    c.out << "no version resource\n";
  }
  c.out << "index        size      offset  name\n";
  // Even at full width (ten digits for each 32-bit field, twenty for the 64-bit offset), a row
  // stays near 45 characters, within the 64 bytes.
  char line[64];
  std::uint64_t offset = 0;
  for (const PayloadEntry e : image.Container()) {
    std::snprintf(line, sizeof line, "%5u %11u %11llu  ", e.index, e.size, static_cast<unsigned long long>(offset));
    c.out << line << Cp1252ToUtf8(e.name) << "\n";
    offset += e.size;
  }
  c.out << image.Container().EntryCount() << " entries, " << image.Container().TotalSize() << " bytes, capacity "
        << image.Capacity() << (image.HasSection() ? "" : " (no .payload section: an unpacked Updater)") << "\n";
  PrintDeltaPlan(image.Container(), c.out);
  return 0;
}

// Writes a patch entry's result: the patch applied to the base folder's file.
class FileSink : public PatchSink {
 public:
  // Appends every piece ApplyPatch writes to the caller's vector and never refuses a write, so a
  // wrong result is caught afterwards by its size and checksum. The vector must outlive the sink.
  explicit FileSink(std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  bool Write(const std::uint8_t* data, std::size_t size) override {
    bytes_.insert(bytes_.end(), data, data + size);
    return true;
  }

 private:
  std::vector<std::uint8_t>& bytes_;
};

// Reads the base file whole into memory and applies the patch in memory. The result is accepted
// only when ApplyPatch reports Applied and both the size and the CRC32C match the entry's delta
// record.
std::vector<std::uint8_t> PatchedResult(const PayloadEntry& e, const EntryDelta& d, const fs::path& base,
                                        const std::map<std::string, SourceFile>& baseFiles) {
  const std::string name = Cp1252ToUtf8(e.name);
  std::vector<std::uint8_t> old;
  // A patch of base size 0 reads no file; another patch reads its own old version or the file it names.
  if (d.baseSize != 0) {
    const std::string baseName = Cp1252ToUtf8(d.baseName.empty() ? e.name : d.baseName);
    // baseFiles is keyed by upper-cased container names, so a base file named bin\App.exe matches
    // an entry bin\APP.EXE.
    const auto found = baseFiles.find(UpperCased(d.baseName.empty() ? e.name : d.baseName));
    if (found == baseFiles.end())
      throw PackError("the base folder has no \"" + baseName + "\" to apply the patch of \"" + name + "\" to");
    const InputFile input(found->second.path, "\"" + found->second.shownPath + "\"");
    old.resize(static_cast<std::size_t>(input.Size()));
    if (!old.empty()) {
      const MappedView view = input.Map(0, old.size(), InputFile::Access::Sequential);
      std::copy(view.Bytes(), view.Bytes() + old.size(), old.begin());
    }
  }
  std::vector<std::uint8_t> result;
  result.reserve(d.resultSize);
  MemoryPatchSource patch({e.data, e.size}), oldSource(old);
  FileSink sink(result);
  const PatchResult applied = ApplyPatch(patch, oldSource, sink);
  if (applied != PatchResult::Applied || result.size() != d.resultSize ||
      Crc32c(result.data(), result.size()) != d.resultCrc)
    throw PackError("the patch of \"" + name + "\" does not apply to \"" + Utf8Of(base) + "\": " +
                    PatchResultText(applied));
  return result;
}

// With --base, patch entries are applied to that release's files. Without it, the patches are
// saved as they are stored.
int Extract(const ParsedArgs& p, Console& c) {
  ExpectWords(p, 2, "extract takes a program file and a folder");
  const PackedImage image(PathFromUtf8(p.words[0]));
  const fs::path folder = PathFromUtf8(p.words[1]);
  std::map<std::string, SourceFile> baseFiles;
  const std::optional<std::string> base = p.Value("--base");
  if (base) {
    // The base folder is collected with no exclusions and keyed the same upper-cased way that
    // PatchedResult looks files up.
    for (SourceFile& f : CollectSourceFiles(PathFromUtf8(*base), {}).files)
      baseFiles.emplace(UpperCased(f.containerName), std::move(f));
  }
  std::error_code ec;
  // A folder with contents, or a file of that name, is refused. The error_code forms do not throw;
  // a failed check counts as missing, leaving create_directories to throw, which ends as exit 1.
  if (fs::exists(folder, ec) && !(fs::is_directory(folder, ec) && fs::is_empty(folder, ec)))
    throw PackError("\"" + p.words[1] + "\" must be missing or an empty folder");
  fs::create_directories(folder);
  std::uint32_t patchesKept = 0;
  {
    Progress progress("extracting", image.Container().TotalSize(), c.ShowsProgress());
    for (const PayloadEntry e : image.Container()) {
      if (c.Verbose()) c.out << "extracting " << Cp1252ToUtf8(e.name) << " (" << e.size << " bytes)\n";
      fs::path path = folder / ContainerNameToPath(e.name);
      fs::create_directories(path.parent_path());
      const EntryDelta d = image.Container().Delta(e.index);
      if (d.patch && base) {
        const std::vector<std::uint8_t> result = PatchedResult(e, d, PathFromUtf8(*base), baseFiles);
        WriteNewFile(path, result.data(), result.size());
      } else {
        // Without the base a patch cannot give its file; it is kept beside its name.
        if (d.patch) path += ".qpatch", ++patchesKept;
        WriteNewFile(path, e.data, e.size);
      }
      // Progress counts stored bytes, matching its TotalSize total, even when a rebuilt result is
      // larger than its patch.
      progress.Advance(e.size);
    }
  }
  if (!c.Quiet()) {
    c.out << "extracted " << image.Container().EntryCount() << " files, " << image.Container().TotalSize()
          << " bytes\n";
    if (patchesKept != 0)
      c.out << patchesKept << " patches written as NAME.qpatch; --base BASE-FOLDER writes their results\n";
  }
  return 0;
}

// The three lists in CommandSyntax hold, judging by how each command reads them, options taking
// one value, options that may repeat, and flags.
struct Command {
  const char* name;
  CommandSyntax syntax;
  int (*run)(const ParsedArgs&, Console&);
};

const Command kCommands[] = {
    {"build",
     {{"--stub", "--from", "--base", "--order", "--capacity", "--version", "-o"}, {"--exclude"}, {"--strict"}},
     Build},
    {"plan", {{}, {}, {"--json"}}, Plan},
    {"list", {{}, {}, {"--json"}}, List},
    {"extract", {{"--base"}, {}, {}}, Extract},
    {"verify", {{"--against", "--base"}, {"--exclude"}, {"--json"}}, VerifyCommand},
};

// The search for --help or -h stops at "--", so in "list -- --help" that word is left for parsing.
// The Console is made after parsing because -q and -v set its verbosity. Exceptions other than
// UsageError go up to RunCommandLine.
int RunCommand(const Command& command, const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Help wins over anything else on the line, even words the command would refuse.
  const auto end = std::find(args.begin(), args.end(), "--");
  if (std::find(args.begin(), end, "--help") != end || std::find(args.begin(), end, "-h") != end) {
    out << CommandHelp(command.name);
    return 0;
  }
  try {
    const ParsedArgs parsed = ParseArguments(args, command.syntax);
    Console console{out, err, parsed.verbosity, StderrIsTerminal()};
    return command.run(parsed, console);
  } catch (const UsageError& e) {
    err << "quenta-pack " << command.name << ": " << e.message << "\n(see quenta-pack " << command.name
        << " --help)\n";
    return 2;
  }
}

int RunTopLevel(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // args is not empty here, because RunCommandLine answers an empty line itself.
  const std::string& first = args[0];
  if (first == "--version" && args.size() == 1) {
    out << "quenta-pack " << kToolVersion << " (payload checksum record format " << PayloadContainer::kChecksumFormat
        << ")\n";
    return 0;
  }
  if ((first == "--help" || first == "-h" || first == "help") && args.size() <= 2) {
    // help takes at most one command name. CommandHelp gives nullptr for a name it does not know,
    // which is reported with exit 2.
    const char* help = args.size() == 2 ? CommandHelp(args[1]) : kGeneralHelp;
    if (help == nullptr) {
      err << "quenta-pack: no command " << args[1] << "\n(see quenta-pack --help)\n";
      return 2;
    }
    out << help;
    return 0;
  }
  for (const Command& command : kCommands)
    if (first == command.name) return RunCommand(command, {args.begin() + 1, args.end()}, out, err);
  // A first word starting with "-" is reported as an option and anything else as a command; both
  // cases exit with 2.
  err << "quenta-pack: " << (first.rfind("-", 0) == 0 ? "unknown option " : "unknown command ") << first
      << "\n(see quenta-pack --help)\n";
  return 2;
}

}  // namespace

// PackError, filesystem_error and bad_alloc become exit 1 with one line on err. Usage errors are
// answered with exit 2 further down. An empty line prints the general help to err and also exits
// with 2.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << kGeneralHelp;
    return 2;
  }
  try {
    return RunTopLevel(args, out, err);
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
