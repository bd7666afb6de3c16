/*
 * Checks a release's source files by their upper-cased container names, so case does not matter,
 * while messages quote the shown paths, cut to the same number of parts with FirstParts.
 * RefuseBrokenRelease throws for a release packed too high. ReleaseWarnings collects lines in a
 * fixed order: missing version, missing programs of a full update, one level too high, stray
 * staged programs, unwanted files. CheckOutputPath checks -o against the disk, the stub and the
 * --from folder.
 */
#include "ReleaseChecks.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <system_error>

#include "PackError.h"
#include "SystemFiles.h"
#include "payload/NameTests.h"
#include "payload/UpdatePlan.h"

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The container name's parts up to the last backslash, and the last one.
std::string_view LastPart(std::string_view name) { return name.substr(name.rfind('\\') + 1); }

// substr clips to the text's length, so a text shorter than `start` compares unequal.
bool StartsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The first `parts` parts of a "\" separated path. The shown path and the
// container name have the same parts, but not always the same bytes.
std::string FirstParts(const std::string& path, std::size_t parts) {
  std::size_t cut = 0;
  // Each round finds the next backslash after the last one; for "A\B\c.txt" and 2 parts, cut stops
  // at 3 and "A\B" is returned. With too few backslashes cut becomes npos and the whole path is
  // kept; 0 parts gives an empty string.
  for (std::size_t i = 0; i < parts && cut != std::string::npos; ++i) cut = path.find('\\', i == 0 ? 0 : cut + 1);
  return path.substr(0, cut);
}

// What a file is when no release means to ship it, by its upper-cased last
// part; empty for an ordinary file.
std::string_view UnwantedFile(std::string_view upperName) {
  if (upperName == "THUMBS.DB" || upperName == "EHTHUMBS.DB") return "the thumbnail cache of Windows' Explorer";
  if (upperName == "DESKTOP.INI") return "the folder settings of Windows' Explorer";
  if (upperName == ".DS_STORE") return "the folder settings of the macOS Finder";
  if (StartsWith(upperName, "._")) return "a macOS resource fork";
  if (StartsWith(upperName, "~$")) return "the lock file of an open Office document";
  if (upperName == ".GITIGNORE" || upperName == ".GITATTRIBUTES" || upperName == ".GITMODULES") return "a Git file";
  return {};
}

bool IsVersionControlFolder(std::string_view upperPart) {
  // The names are in capitals because callers pass upper-cased parts.
  for (const std::string_view folder : {".GIT", ".SVN", ".HG", ".BZR", "CVS", "__MACOSX"})
    if (upperPart == folder) return true;
  return false;
}

void WarnAboutUnwantedFiles(const std::vector<SourceFile>& files, std::vector<std::string>& warnings) {
  // The map sorts the folders and counts the files below each, so every version-control folder
  // gets one warning, in order of its shown path.
  std::map<std::string, int> folders;  // shown folder path -> files below it
  for (const SourceFile& f : files) {
    const std::string upper = UpperCased(f.containerName);
    bool inFolder = false;
    std::size_t parts = 0;
    // Only the parts before a backslash are tested, never the last part. The walk stops at the
    // first version-control folder, so a file below .git\x\.svn counts once, for .git.
    for (std::size_t start = 0, cut; !inFolder && (cut = upper.find('\\', start)) != std::string::npos; start = cut + 1) {
      ++parts;
      if (IsVersionControlFolder(std::string_view(upper).substr(start, cut - start))) {
        // `parts` counts up to the matched folder, so "src\.git\HEAD" gives the key "src\.git".
        ++folders[FirstParts(f.shownPath, parts)];
        inFolder = true;
      }
    }
    const std::string_view what = UnwantedFile(LastPart(upper));
    // A file inside a version-control folder is reported only through its folder, not on its own.
    if (!inFolder && !what.empty())
      warnings.push_back(Quoted(f.shownPath) + ": " + std::string(what) +
                         ", which no release means to ship (--exclude " + Quoted(f.shownPath) + " leaves it out)");
  }
  for (const auto& [folder, count] : folders)
    warnings.push_back(Quoted(folder + "\\") + " (" + std::to_string(count) + (count == 1 ? " file" : " files") +
                       "): a version-control folder, which no release means to ship (--exclude " + Quoted(folder) +
                       " leaves it out)");
}

// What lies below the one top folder that holds every entry.
struct OneTopFolder {
  bool found = false;       // every entry lies below one top folder
  bool holdsBin = false;    // it holds bin\ ...
  bool holdsMain = false;   // ... and bin\Kalmtor.exe
};

OneTopFolder FindOneTopFolder(const std::vector<SourceFile>& files) {
  OneTopFolder result;
  std::string top;
  for (const SourceFile& f : files) {
    const std::string upper = UpperCased(f.containerName);
    const std::size_t cut = upper.find('\\');
    // A file at the root, or a first part unlike the others, means there is no single top folder,
    // and the returned value has found false.
    if (cut == std::string::npos || (!top.empty() && upper.compare(0, cut, top) != 0)) return {};
    top = upper.substr(0, cut);
    const std::string_view below = std::string_view(upper).substr(cut + 1);
    result.holdsBin = result.holdsBin || StartsWith(below, "BIN\\");
    result.holdsMain = result.holdsMain || below == "BIN\\KALMTOR.EXE";
  }
  // An empty list leaves top empty, so found stays false.
  result.found = !top.empty();
  return result;
}

// A folder below the top that holds a release's programs.
struct NestedRelease {
  std::string shown;        // its path as shown, without the final backslash
  const char* program;      // "bin\Kalmtor.exe" or "bin\Ostrel.exe", the first found
};

// The folders below the top that hold bin\Kalmtor.exe or bin\Ostrel.exe, in
// the files' order, each once; none when the top holds either itself.
std::vector<NestedRelease> FindNestedReleases(const std::vector<SourceFile>& files) {
  const struct {
    std::string_view suffix;
    const char* program;
  } programs[] = {{"\\BIN\\KALMTOR.EXE", "bin\\Kalmtor.exe"}, {"\\BIN\\OSTREL.EXE", "bin\\Ostrel.exe"}};
  std::vector<NestedRelease> nested;
  std::vector<std::string> seen;
  for (const SourceFile& f : files) {
    const std::string upper = UpperCased(f.containerName);
    if (upper == "BIN\\KALMTOR.EXE" || upper == "BIN\\OSTREL.EXE") return {};
    for (const auto& p : programs) {
      // A name no longer than the suffix has no folder in front of it.
      if (upper.size() <= p.suffix.size() || upper.compare(upper.size() - p.suffix.size(), p.suffix.size(), p.suffix) != 0)
        continue;
      const std::string folder = upper.substr(0, upper.size() - p.suffix.size());
      // `seen` covers both programs, so a folder that holds both is listed once, with the one
      // found first.
      if (std::find(seen.begin(), seen.end(), folder) != seen.end()) continue;
      seen.push_back(folder);
      // The count of backslashes plus one gives the folder's parts: "A\B" has 2, so the shown path
      // is cut to its first two parts.
      const auto parts = static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '\\')) + 1;
      nested.push_back({FirstParts(f.shownPath, parts), p.program});
    }
  }
  return nested;
}

// Every entry below one top folder that itself holds bin\ (but no
// bin\Kalmtor.exe, which RefuseBrokenRelease refuses): the folder was
// perhaps packed one level too high.
void WarnAboutOneLevelTooHigh(const std::vector<SourceFile>& files, std::vector<std::string>& warnings) {
  const OneTopFolder top = FindOneTopFolder(files);
  if (!top.found || !top.holdsBin || top.holdsMain) return;
  // Every entry shares the first part, so the first file's shown path gives the folder's shown
  // name.
  const std::string shown = FirstParts(files.front().shownPath, 1);
  warnings.push_back("every entry lies below " + Quoted(shown + "\\") + ", which holds bin\\: packed one level too high? "
                     "The Updater would write below " + Quoted("<installation folder>\\" + shown) +
                     "; give --from the folder " + Quoted(shown) + " itself");
}

}  // namespace

void CheckOutputPath(const fs::path& output, const fs::path& stub, const fs::path& from) {
  const std::string shown = Quoted(Utf8Of(output));
  // The parent of the absolute path is checked, so a bare file name is checked against the current
  // folder.
  const fs::path folder = fs::absolute(output).parent_path();
  // With an error code, a failing query returns false, so a folder that cannot be queried is
  // reported as missing.
  std::error_code ec;
  if (!fs::exists(folder, ec))
    throw PackError("the output folder " + Quoted(Utf8Of(folder)) + " does not exist (-o " + shown + ")");
  if (!fs::is_directory(folder, ec))
    throw PackError("the output folder " + Quoted(Utf8Of(folder)) + " is not a folder (-o " + shown + ")");
  if (fs::is_directory(output, ec)) throw PackError("-o " + shown + " is a folder: name the file to write");
  if (SameFile(output, stub)) throw PackError("-o " + shown + " is the stub itself: packing would overwrite it");
  // The walk goes up to the root, where parent_path no longer changes the path, comparing each
  // ancestor with `from`.
  for (fs::path p = folder;; p = p.parent_path()) {
    if (SameFile(p, from))
      throw PackError("-o " + shown + " lies inside the --from folder " + Quoted(Utf8Of(from)) +
                      ": the next build would pack the Updater into itself");
    if (p == p.parent_path()) return;
  }
}

void RefuseBrokenRelease(const std::vector<SourceFile>& files, const fs::path& from) {
  const std::vector<NestedRelease> nested = FindNestedReleases(files);
  if (nested.empty()) return;
  const OneTopFolder top = FindOneTopFolder(files);
  // A single nested release that is the one top folder holding bin\Kalmtor.exe gets the more
  // specific one-level-too-high message.
  if (nested.size() == 1 && top.found && top.holdsMain) {
    const std::string shown = FirstParts(files.front().shownPath, 1);
    // `from` joined with the top folder's name is the folder to pack instead.
    const fs::path inner = from / PathFromUtf8(shown);
    throw PackError("packed one level too high: every entry lies below " + Quoted(shown + "\\") +
                    ", which holds bin\\Kalmtor.exe; pack the folder " + Quoted(Utf8Of(inner)) + " instead.\n"
                    "  The Updater would write everything below " + Quoted("<installation folder>\\" + shown) +
                    ", leave the installed programs as they are and still report success; the payload's top "
                    "would lack bin\\Kalmtor.exe, bin\\Ostrel.exe and vcredist_x86.exe, and " +
                    Quoted(shown + "\\bin\\Kalmtor.exe") + " would be staged over the main program.");
  }
  std::string folders;
  // Builds "a", "a and b" or "a, b and c": the last name gets " and ", the ones between ", ".
  for (std::size_t i = 0; i < nested.size(); ++i)
    folders += std::string(i == 0 ? "" : i + 1 == nested.size() ? " and " : ", ") + Quoted(nested[i].shown + "\\") +
               " (" + nested[i].program + ")";
  // The folder suggested to pack is the last nested release found.
  throw PackError("packed too high: " + folders + (nested.size() == 1 ? " holds" : " hold") +
                  " the programs of a release, but the top of the folder has neither bin\\Kalmtor.exe nor "
                  "bin\\Ostrel.exe; pack one release folder, such as " +
                  Quoted(Utf8Of(from / PathFromUtf8(nested.back().shown))) + ", instead.\n"
                  "  The Updater would write " + (nested.size() == 1 ? "that folder" : "those folders") +
                  " below the installation folder, leave the installed programs and their data as they are and "
                  "still report success.");
}

std::vector<std::string> ReleaseWarnings(const std::vector<SourceFile>& files, bool versionGiven) {
  std::vector<std::string> warnings;
  if (!versionGiven)
    warnings.push_back("no --version, and the stub has no version resource: the packed Updater has no version, "
                       "so it cannot write its detection value (docs/release.md)");
  std::vector<std::string_view> names;
  for (const SourceFile& f : files) names.push_back(f.containerName);
  // The names keep the files' order, so the indices in plan.staged fit both names and files.
  const UpdatePlan plan = PlanUpdate(names);
  if (plan.kind == UpdateKind::Full) {
    const struct {
      const char* name;
      const char* why;
    } required[] = {{"bin\\Kalmtor.exe", "the main program; the Updater starts bin\\KALMTOR.EXE after the copy"},
                    {"bin\\Ostrel.exe", "the second program of the product"},
                    {"vcredist_x86.exe", "the runtime package; the Updater runs it after the copy"}};
    for (const auto& r : required) {
      bool found = false;
      // Both sides are upper-cased, so any spelling of a required name counts.
      for (const std::string_view name : names) found = found || UpperCased(name) == UpperCased(r.name);
      if (!found) warnings.push_back(std::string("a full update without ") + r.name + " (" + r.why + ")");
    }
  }
  WarnAboutOneLevelTooHigh(files, warnings);
  for (const std::uint32_t i : plan.staged) {
    const std::string upper = UpperCased(names[i]);
    // The two programs at their own places are skipped; only other staged entries are warned
    // about.
    if (upper == "BIN\\KALMTOR.EXE" || upper == "BIN\\OSTREL.EXE") continue;
    // Any other staged entry is reported as the second program unless StagingOf calls it the main
    // program.
    const bool main = StagingOf(names[i]) == Staging::MainProgram;
    warnings.push_back(Quoted(files[i].shownPath) + " holds " + (main ? "\"KALMTOR.EXE\"" : "\"OSTREL.EXE\"") +
                       ": the Updater would stage it and rename it over " +
                       (main ? "bin\\KALMTOR.EXE" : "bin\\OSTREL.EXE"));
  }
  WarnAboutUnwantedFiles(files, warnings);
  return warnings;
}
