/*
 * Looks at each target and folder the pass will write at most once, and keeps the answers keyed by
 * the upper-cased path, so case variants of a name share one entry. Look sorts a target by its
 * attributes. For a plain or other file it finds the name as the folder spells it through Spelled,
 * which reads each folder's listing once via NamesIn. Look shares the folder cache that
 * FolderExists fills for MissingFoldersOf.
 */
#include "undo/OldTargets.h"

#include <algorithm>

#include "core/PathParts.h"
#include "payload/NameTests.h"

std::string OldTargets::Key(const std::string& path) { return UpperCased(path); }

const OldTarget& OldTargets::Look(const std::string& target) {
  const std::string key = Key(target);
  // Returns a reference into the map, which std::map keeps valid as later targets are added.
  if (const auto found = targets_.find(key); found != targets_.end()) return found->second;
  OldTarget old;
  // Below a folder found missing there is nothing to look at.
  if (const auto folder = folders_.find(Key(FolderOf(target))); folder != folders_.end() && !folder->second) {
    old.state = OldState::FolderMissing;
    return targets_[key] = old;
  }
  std::uint32_t attributes = 0;
  const platform::Error error = files_.GetAttributes(target, attributes);
  if (error == platform::kErrorFileNotFound) {
    old.state = OldState::Missing;
  } else if (error == platform::kErrorPathNotFound) {
    old.state = OldState::FolderMissing;
  } else if (error != platform::kErrorSuccess) {
    // Read-only files and unreadable attributes both count as Other, and both still get their
    // spelling below.
    old.state = OldState::Other;
  } else {
    old.attributes = attributes;
    if (attributes & platform::kAttributeDirectory) old.state = OldState::Folder;
    else if (attributes & platform::kAttributeReadOnly) old.state = OldState::Other;
    else old.state = OldState::Plain;
  }
  old.spelled = target;
  if (old.state == OldState::Plain || old.state == OldState::Other) old.spelled = Spelled(target);
  return targets_[key] = old;
}

std::string OldTargets::Spelled(const std::string& target) {
  const std::string folder = FolderOf(target);
  if (folder.empty()) return target;
  const std::string last = target.substr(folder.size() + 1);
  const std::map<std::string, std::string>& names = NamesIn(folder);
  if (const auto found = names.find(Key(last)); found != names.end()) return folder + "\\" + found->second;
  // Not in the listing: a short (8.3) name, or a letter outside a-z in
  // another case; the system's own search knows.
  std::string name;
  std::uint32_t attributes = 0;
  // The found name must be a case-blind tail of the target; only that tail is replaced. Example:
  // target "bin\kalmtor.exe" and found "Kalmtor.exe" give "bin\Kalmtor.exe".
  if (files_.FindFile(target, attributes, name) == platform::kErrorSuccess && name.size() <= target.size() &&
      UpperCased(name) == UpperCased(target.substr(target.size() - name.size())))
    return target.substr(0, target.size() - name.size()) + name;
  return target;
}

const std::map<std::string, std::string>& OldTargets::NamesIn(const std::string& folder) {
  const std::string key = Key(folder);
  if (const auto found = listings_.find(key); found != listings_.end()) return found->second;
  std::map<std::string, std::string>& names = listings_[key];
  std::vector<platform::FolderEntry> entries;
  if (files_.ListFolder(folder, entries) == platform::kErrorSuccess)
    for (platform::FolderEntry& entry : entries) names.emplace(Key(entry.name), std::move(entry.name));
  return names;
}

bool OldTargets::FolderExists(const std::string& folder) {
  const std::string key = Key(folder);
  if (const auto found = folders_.find(key); found != folders_.end()) return found->second;
  std::uint32_t attributes = 0;
  // Any readable attributes count, whether file or folder.
  const bool exists = files_.GetAttributes(folder, attributes) == platform::kErrorSuccess;
  return folders_[key] = exists;
}

std::vector<std::string> OldTargets::MissingFoldersOf(const std::string& target, const std::string& top) {
  std::vector<std::string> missing;
  // Stops at the first existing folder or once the folder is shorter than top. Example: top
  // "C:\App\" and target "C:\App\a\b\f.dat", with a and b missing. This collects "C:\App\a\b",
  // then "C:\App\a", and stops at "C:\App", one character shorter than top. Reversing puts the
  // outermost first.
  for (std::string folder = FolderOf(target); folder.size() >= top.size() && !FolderExists(folder);
       folder = FolderOf(folder)) {
    missing.push_back(folder);
  }
  std::reverse(missing.begin(), missing.end());
  return missing;
}
