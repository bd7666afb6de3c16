#pragma once
// The files of a payload folder: their container names, sizes and order,
// and every reason the folder cannot be packed as it is.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SourceFile {
  std::filesystem::path path;   // on disk
  std::string shownPath;        // UTF-8 with "\" separators, as messages show it
  std::string containerName;    // code page 1252, "\" separated
  std::uint64_t size = 0;
};

// A payload path as messages show it: "\" separators, bytes that are not
// UTF-8 and control characters spelled out (Printable).
std::string ShownPath(const std::string& genericPath);

// The container form of a relative path ("/" separated, UTF-8): code page
// 1252 with "\" separators. Throws PackError naming the path and the reason
// when code page 1252 cannot hold the name, a part holds a backslash, the
// name is longer than 99 bytes or the Updater would refuse it (the rule and
// the offending part or character, in English).
std::string ContainerNameOf(const std::string& relativePath);

struct SourceTree {
  std::vector<SourceFile> files;        // sorted by the bytes of their container names
  std::vector<std::string> excluded;    // shown paths of the files --exclude left out
  std::vector<std::string> problems;    // one line a bad file or name: "\"path\": reason"
};

// Walks `folder` and returns its regular files (symbolic links to files
// followed) but those an `excludes` pattern matches (MatchesExclude). Empty
// folders are not recorded. A file or name that cannot be packed (a special
// file, a link to a folder, a name ContainerNameOf refuses, names Windows
// would write to one file) is recorded in `problems`, all of them, not only
// the first. Throws PackError for a folder that cannot be read.
SourceTree CollectSourceFiles(const std::filesystem::path& folder, const std::vector<std::string>& excludes);

// Throws PackError listing every line of `problems`, sorted, under the
// heading "N names in "`folder`" cannot be packed"; returns when there are none.
void RefuseProblems(std::vector<std::string> problems, const std::filesystem::path& folder);

// Reorders `files` to follow the list file `orderFile`: UTF-8 (a byte order
// mark allowed), one relative path a line ("/" or "\" separated, blank lines
// ignored). Throws PackError listing every line that is not UTF-8, not a file
// of the folder or listed twice, and every file not listed.
void ApplyOrderFile(std::vector<SourceFile>& files, const std::filesystem::path& orderFile);
