#pragma once
// The files of a payload folder: their container names, sizes and order.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct SourceFile {
  std::filesystem::path path;   // on disk
  std::string relativePath;     // as the file system spells it (UTF-8, "/")
  std::string containerName;    // code page 1252, "\" separated
  std::uint64_t size = 0;
};

// The container form of a relative path: UTF-8 to code page 1252 and "/" to
// "\". Throws PackError when code page 1252 cannot hold the name, a component
// holds a backslash, the name is longer than 99 bytes or the Updater would
// refuse it.
std::string ContainerNameOf(const std::string& relativePath);

// Walks `folder` and returns its regular files (symbolic links to files
// followed) sorted by the bytes of their container names. Empty folders are
// not recorded. Throws PackError for an unreadable folder, a special file, a
// link to a folder, or a name that ContainerNameOf refuses.
std::vector<SourceFile> CollectSourceFiles(const std::filesystem::path& folder);

// Reorders `files` to follow the list file `orderFile`: one relative path a
// line ("/" or "\" separated, UTF-8, blank lines ignored). Throws PackError
// when a file is not listed, a listed file is missing or listed twice.
void ApplyOrderFile(std::vector<SourceFile>& files, const std::filesystem::path& orderFile);

// Refuses what cannot go into one container: more than 300 files, and names
// that differ only in letter case (Windows would write them to one file).
// Throws PackError.
void CheckFileSet(const std::vector<SourceFile>& files);
