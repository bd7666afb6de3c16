/*
 * Turns a payload folder into the list of files a container will hold. CollectSourceFiles walks
 * the folder and filters each entry through the exclude patterns. It converts each relative path
 * to its code page 1252 container name with ToContainerName, and records every entry that cannot
 * be packed as a problem line rather than stopping at the first. After sorting, FindCaseClashes
 * adds the clashes Windows would see between names. A caller turns the problems into one PackError
 * with RefuseProblems, and may then reorder the accepted files with ApplyOrderFile, which matches
 * order-list lines against the same container names.
 */
#include "SourceTree.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "Cp1252.h"
#include "PackError.h"
#include "Pattern.h"
#include "SystemFiles.h"
#include "payload/NameTests.h"
#include "payload/PayloadContainer.h"

namespace fs = std::filesystem;

namespace {

// Windows compares file names without regard to case; these are the letter
// pairs of code page 1252.
std::string FoldCase(const std::string& name) {
  // Only bytes with a case partner change: a-z and 0xE0-0xFE (but not 0xF7) drop by 0x20, three
  // bytes drop by 0x10, and 0xFF becomes 0x9F. So "data\x.txt" folds to "DATA\X.TXT", and the
  // backslash stays put, which keeps folder prefixes comparable.
  std::string folded = name;
  for (char& c : folded) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) c = static_cast<char>(b - 0x20);
    else if (b == 0x9A || b == 0x9C || b == 0x9E) c = static_cast<char>(b - 0x10);
    else if (b == 0xFF) c = static_cast<char>(0x9F);
  }
  return folded;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The device a part names, as Windows reads it: "nul .txt" is NUL.
std::string DeviceOf(std::string_view part) {
  // Everything from the first dot is cut and trailing blanks are dropped, so "nul .txt" gives
  // "nul" before upper-casing; a part without a dot is kept whole.
  std::string base(part.substr(0, part.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  return Cp1252ToUtf8(UpperCased(base));
}

// The packer's English words for a rule of the shared name tests, naming
// the offending part or character.
std::string EnglishReason(const NameProblem& problem) {
  // The part is held in code page 1252, so it is converted back to UTF-8 and made printable before
  // quoting.
  const std::string part = Quoted(Printable(Cp1252ToUtf8(problem.part)));
  switch (problem.rule) {
    case NameRule::Empty:
      return "the name is empty";
    case NameRule::EdgeBackslash:
      return "the name begins or ends with a backslash";
    case NameRule::ForbiddenCharacter: {
      const auto c = static_cast<unsigned char>(problem.character);
      // Control characters are shown by code, e.g. 0x09 prints as U+0009; the eight-byte buffer
      // fits those six characters and the terminator.
      if (c < 0x20) {
        char code[8];
        std::snprintf(code, sizeof code, "U+%04X", c);
        return std::string("the control character ") + code + " is not allowed in Windows names";
      }
      return "the character " + Quoted(std::string(1, problem.character)) + " is not allowed in Windows names";
    }
    case NameRule::EmptyPart:
      return "the name holds an empty part";
    case NameRule::DotPart:
      return "the name holds the part " + part;
    case NameRule::TrailingDot:
      return part + " ends in a dot, which Windows drops";
    case NameRule::TrailingBlank:
      return part + " ends in a blank, which Windows drops";
    case NameRule::ShortName:
      return part + " has the form of a short name (\"~\" and a digit), which Windows may resolve to another "
                    "file, such as KALMTO~1.EXE to Kalmtor.exe";
    case NameRule::ProgramFolder:
      return "the folder " + part + " is named like a program: the Updater would take a file inside it for "
                                    "the program itself";
    case NameRule::DeviceName:
      // The device message is built after the switch.
      break;
  }
  return part + " is the name of the Windows device " + DeviceOf(problem.part) + ", with any extension or none";
}

// The container name of `relativePath`, or the reason there is none.
bool ToContainerName(const std::string& relativePath, std::string& name, std::string& why) {
  // This is checked on the UTF-8 path before '/' becomes '\'. After that, a backslash inside a
  // name could not be told from a separator.
  if (relativePath.find('\\') != std::string::npos) {
    why = "a backslash inside a file or folder name cannot be packed";
    return false;
  }
  if (const std::optional<Cp1252Refusal> refusal = WhyNotCp1252(relativePath)) {
    why = "the name cannot be written in code page 1252: " + DescribeRefusal(*refusal);
    return false;
  }
  // Converted only after WhyNotCp1252 finds no refusal.
  Utf8ToCp1252(relativePath, name);
  std::replace(name.begin(), name.end(), '/', '\\');
  // The length is measured after conversion, in code page 1252 bytes, separators included.
  if (name.size() > PayloadContainer::kMaxNameLength) {
    why = "the name is " + std::to_string(name.size()) + " bytes long in code page 1252, at most 99 fit";
    return false;
  }
  // The shared name tests run on the final container form, the same bytes the Updater reads.
  if (const std::optional<NameProblem> problem = FindNameProblem(name)) {
    why = EnglishReason(*problem) + " (the Updater would refuse this name)";
    return false;
  }
  return true;
}

// Patterns are matched against the shown path, with "\" separators, not against the container
// name.
bool Excluded(const std::vector<std::string>& excludes, const std::string& shown) {
  return std::any_of(excludes.begin(), excludes.end(),
                     [&](const std::string& pattern) { return MatchesExclude(pattern, shown); });
}

// Names Windows would write to one file, or a file where another entry needs a folder.
void FindCaseClashes(const std::vector<SourceFile>& files, std::vector<std::string>& problems) {
  // Keeps the first file seen for each folded name, and a later file with the same folded name is
  // reported against it. Files arrive sorted by container name, so the earlier one in byte order
  // is kept.
  std::map<std::string, const SourceFile*> seen;
  std::map<std::string, const SourceFile*> folders;  // folded folder name -> a file inside it
  for (const SourceFile& f : files) {
    const std::string folded = FoldCase(f.containerName);
    const auto [it, added] = seen.emplace(folded, &f);
    if (!added)
      problems.push_back(Quoted(f.shownPath) + " and " + Quoted(it->second->shownPath) +
                         " differ only in letter case: Windows would write them to the same file");
    // Each backslash ends a folder prefix: "DATA\SUB\X.TXT" records "DATA" and "DATA\SUB", each
    // keeping the first file found inside.
    for (std::size_t cut = folded.find('\\'); cut != std::string::npos; cut = folded.find('\\', cut + 1))
      folders.emplace(folded.substr(0, cut), &f);
  }
  // A folded file name that is also a folded folder prefix clashes. For example, a file "Data" and
  // a file "data\x.txt" fold to "DATA" and a folder "DATA".
  for (const auto& [folded, file] : seen) {
    const auto clash = folders.find(folded);
    if (clash != folders.end())
      problems.push_back(Quoted(file->shownPath) + " is a file, but " + Quoted(clash->second->shownPath) +
                         " needs a folder of that name on Windows");
  }
}

std::string OrderLineToContainerName(std::string line, std::string& why) {
  // Both separators are accepted: the line is brought to "/" form for the UTF-8 check, then to "\"
  // form after conversion, so "a\b.txt" and "a/b.txt" name the same file. No name tests run here;
  // a line is accepted only when it equals an already checked container name.
  std::replace(line.begin(), line.end(), '\\', '/');
  std::string name;
  if (const std::optional<Cp1252Refusal> refusal = WhyNotCp1252(line)) {
    // A refusal for bytes that are not UTF-8 points at the list's encoding rather than at the
    // name.
    why = refusal->notUtf8 ? DescribeRefusal(*refusal) + ": the order list is read as UTF-8, save it as UTF-8"
                           : "cannot be written in code page 1252: " + DescribeRefusal(*refusal);
    // An empty name with a non-empty `why` marks the failure; the caller checks `why`.
    return {};
  }
  Utf8ToCp1252(line, name);
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

}  // namespace

std::string ShownPath(const std::string& genericPath) {
  // Printable runs first on the "/" form, and only then are separators turned to "\".
  std::string shown = Printable(genericPath);
  std::replace(shown.begin(), shown.end(), '/', '\\');
  return shown;
}

std::string ContainerNameOf(const std::string& relativePath) {
  std::string name, why;
  if (!ToContainerName(relativePath, name, why)) throw PackError(Quoted(ShownPath(relativePath)) + ": " + why);
  return name;
}

SourceTree CollectSourceFiles(const fs::path& folder, const std::vector<std::string>& excludes) {
  std::error_code ec;
  // The error_code form keeps a missing or unreadable folder from throwing here; both give this
  // message.
  if (!fs::is_directory(folder, ec)) throw PackError(Quoted(Utf8Of(folder)) + " is not a folder");
  SourceTree tree;
  try {
    // With the iterator's default options, it does not descend into links to folders; such links
    // come up as entries and are reported below. A filesystem_error from the walk or from
    // file_size becomes one PackError in the catch.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
      const std::string relative = GenericUtf8Of(entry.path().lexically_relative(folder));
      const std::string shown = ShownPath(relative);
      const fs::file_status status = entry.status();  // follows links
      // Real folders are only walked into, never recorded, so an empty folder leaves no trace; a
      // link to a folder falls through to be reported.
      if (fs::is_directory(status) && !entry.is_symlink()) continue;
      // Exclusion comes before the type checks, so an excluded special file or folder link raises
      // no problem.
      if (Excluded(excludes, shown)) {
        tree.excluded.push_back(shown);
        continue;
      }
      std::string name, why;
      if (fs::is_directory(status)) {
        tree.problems.push_back(Quoted(shown) + ": links to folders are not followed; copy the folder instead");
      } else if (!fs::is_regular_file(status)) {
        tree.problems.push_back(Quoted(shown) + " is not a regular file (or a link to a missing one)");
      } else if (!ToContainerName(relative, name, why)) {
        tree.problems.push_back(Quoted(shown) + ": " + why);
      } else {
        // `path` keeps the on-disk form for reading; file_size follows links like the status
        // above.
        tree.files.push_back({entry.path(), shown, name, fs::file_size(entry.path())});
      }
    }
  } catch (const fs::filesystem_error& e) {
    throw PackError("cannot read the folder " + Quoted(Utf8Of(folder)) + ": " + e.code().message() + " (" +
                    Utf8Of(e.path1()) + ")");
  }
  // std::string compares as unsigned bytes, so the order is that of the code page 1252 bytes. It
  // also decides which of two clashing files FindCaseClashes names first.
  std::sort(tree.files.begin(), tree.files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.containerName < b.containerName; });
  std::sort(tree.excluded.begin(), tree.excluded.end());
  FindCaseClashes(tree.files, tree.problems);
  return tree;
}

// Taken by value, so sorting does not reorder the caller's list.
void RefuseProblems(std::vector<std::string> problems, const fs::path& folder) {
  if (problems.empty()) return;
  // One problem is the whole message: its first line names the cause.
  if (problems.size() == 1) throw PackError("cannot pack " + Quoted(Utf8Of(folder)) + ": " + problems.front());
  // Each line begins with its quoted path, so sorting groups the listing by path whatever the walk
  // order.
  std::sort(problems.begin(), problems.end());
  std::string message = std::to_string(problems.size()) + (problems.size() == 1 ? " name in " : " names in ") +
                        Quoted(Utf8Of(folder)) + " cannot be packed:";
  for (const std::string& line : problems) message += "\n  " + line;
  throw PackError(message);
}

// All lines are checked before anything changes. `files` is replaced only when no problem was
// found, and is otherwise left as it was.
void ApplyOrderFile(std::vector<SourceFile>& files, const fs::path& orderFile) {
  const std::string list = Quoted(Utf8Of(orderFile));
  // Binary mode keeps the bytes as written; a Windows line end leaves a "\r", which is removed
  // below.
  std::ifstream in(orderFile, std::ios::binary);
  if (!in) throw PackError("cannot read the order list " + list);

  std::map<std::string, const SourceFile*> byName;
  // Lookup is by exact container-name bytes, so a line must match the letter case of the file on
  // disk.
  for (const SourceFile& f : files) byName[f.containerName] = &f;

  std::vector<SourceFile> ordered;
  std::set<std::string> listed;
  std::vector<std::string> problems;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    // A UTF-16 list is refused outright rather than reported line by line.
    if (lineNumber == 1 && (line.rfind("\xFF\xFE", 0) == 0 || line.rfind("\xFE\xFF", 0) == 0))
      throw PackError("the order list " + list + " is UTF-16 (it begins with a UTF-16 byte order mark); save it as UTF-8");
    if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // UTF-8 BOM
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": " + Quoted(ShownPath(line)) + " ";
    std::string why;
    const std::string name = OrderLineToContainerName(line, why);
    if (!why.empty()) {
      problems.push_back(where + why);
      continue;
    }
    const auto found = byName.find(name);
    if (found == byName.end()) {
      problems.push_back(where + "is not a file of the folder");
    } else if (!listed.insert(name).second) {
      problems.push_back(where + "is listed twice");
    } else {
      ordered.push_back(*found->second);
    }
  }
  // Files are checked in their sorted order, and these lines come after all line problems.
  for (const SourceFile& f : files)
    if (!listed.count(f.containerName)) problems.push_back(Quoted(f.shownPath) + " is not listed");
  if (problems.empty()) {
    files = std::move(ordered);
    return;
  }
  std::string message = "the order list " + list + " does not fit the folder:";
  for (const std::string& problem : problems) message += "\n  " + problem;
  throw PackError(message);
}
