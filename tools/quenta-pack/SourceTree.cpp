#include "SourceTree.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "Cp1252.h"
#include "PackError.h"
#include "SystemFiles.h"
#include "payload/NameTests.h"
#include "payload/PayloadContainer.h"

namespace fs = std::filesystem;

namespace {

// Windows compares file names without regard to case; these are the letter
// pairs of code page 1252.
std::string FoldCase(const std::string& name) {
  std::string folded = name;
  for (char& c : folded) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 0xE0 && b <= 0xFE && b != 0xF7)) c = static_cast<char>(b - 0x20);
    else if (b == 0x9A || b == 0x9C || b == 0x9E) c = static_cast<char>(b - 0x10);
    else if (b == 0xFF) c = static_cast<char>(0x9F);
  }
  return folded;
}

std::string OrderLineToContainerName(std::string line) {
  std::replace(line.begin(), line.end(), '\\', '/');
  std::string name;
  if (!Utf8ToCp1252(line, name)) throw PackError("order list: \"" + line + "\" is not a code page 1252 name");
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

std::string Quoted(const SourceFile& f) { return "\"" + f.relativePath + "\""; }

}  // namespace

std::string ContainerNameOf(const std::string& relativePath) {
  const std::string quoted = "\"" + relativePath + "\"";
  if (relativePath.find('\\') != std::string::npos)
    throw PackError(quoted + ": a backslash inside a file or folder name cannot be packed");
  std::string name;
  if (!Utf8ToCp1252(relativePath, name))
    throw PackError(quoted + ": the name cannot be written in code page 1252");
  std::replace(name.begin(), name.end(), '/', '\\');
  if (name.size() > PayloadContainer::kMaxNameLength)
    throw PackError(quoted + ": the name is " + std::to_string(name.size()) +
                    " bytes long in code page 1252, at most 99 fit");
  std::string reason;
  if (!IsSafeEntryName(name, reason))
    throw PackError(quoted + ": the Updater would refuse this name (" + Cp1252ToUtf8(reason) + ")");
  return name;
}

std::vector<SourceFile> CollectSourceFiles(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) throw PackError("\"" + Utf8Of(folder) + "\" is not a folder");
  std::vector<SourceFile> files;
  try {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
      const std::string relative = GenericUtf8Of(entry.path().lexically_relative(folder));
      const fs::file_status status = entry.status();  // follows links
      if (fs::is_directory(status)) {
        if (entry.is_symlink())
          throw PackError("\"" + relative + "\": links to folders are not followed; copy the folder instead");
        continue;
      }
      if (!fs::is_regular_file(status))
        throw PackError("\"" + relative + "\" is not a regular file (or a link to a missing one)");
      files.push_back({entry.path(), relative, ContainerNameOf(relative), fs::file_size(entry.path())});
    }
  } catch (const fs::filesystem_error& e) {
    throw PackError("cannot read the folder \"" + Utf8Of(folder) + "\": " + e.code().message() + " (" +
                    Utf8Of(e.path1()) + ")");
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.containerName < b.containerName; });
  return files;
}

void ApplyOrderFile(std::vector<SourceFile>& files, const fs::path& orderFile) {
  std::ifstream in(orderFile, std::ios::binary);
  if (!in) throw PackError("cannot read the order list \"" + Utf8Of(orderFile) + "\"");

  std::map<std::string, const SourceFile*> byName;
  for (const SourceFile& f : files) byName[f.containerName] = &f;

  std::vector<SourceFile> ordered;
  std::set<std::string> listed;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (lineNumber == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);  // UTF-8 BOM
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string name = OrderLineToContainerName(line);
    const std::string where = "order list line " + std::to_string(lineNumber) + ": \"" + line + "\" ";
    const auto found = byName.find(name);
    if (found == byName.end()) throw PackError(where + "is not a file of the folder");
    if (!listed.insert(name).second) throw PackError(where + "is listed twice");
    ordered.push_back(*found->second);
  }
  for (const SourceFile& f : files)
    if (!listed.count(f.containerName)) throw PackError("order list: " + Quoted(f) + " is not listed");
  files = std::move(ordered);
}

void CheckFileSet(const std::vector<SourceFile>& files) {
  if (files.size() > PayloadContainer::kMaxEntries)
    throw PackError("the folder holds " + std::to_string(files.size()) + " files, a container holds at most 300");
  std::map<std::string, const SourceFile*> seen;
  std::map<std::string, const SourceFile*> folders;  // folded folder name -> a file inside it
  for (const SourceFile& f : files) {
    const std::string folded = FoldCase(f.containerName);
    const auto [it, added] = seen.emplace(folded, &f);
    if (!added)
      throw PackError(Quoted(f) + " and " + Quoted(*it->second) +
                      " differ only in letter case: Windows would write them to the same file");
    for (std::size_t cut = folded.find('\\'); cut != std::string::npos; cut = folded.find('\\', cut + 1))
      folders.emplace(folded.substr(0, cut), &f);
  }
  for (const auto& [folded, file] : seen) {
    const auto clash = folders.find(folded);
    if (clash != folders.end())
      throw PackError(Quoted(*file) + " is a file, but " + Quoted(*clash->second) +
                      " needs a folder of that name on Windows");
  }
}
