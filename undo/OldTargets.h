#pragma once
// What the installation holds where the pass will write, looked at once per
// target before the journal is written: the journal needs it, and the copy
// then knows without a second look which file to move aside, which folder to
// create and which target it wrote before in this run.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

enum class OldState : std::uint8_t {
  Missing,        // no file there
  FolderMissing,  // its folder is missing too
  Plain,          // a file, writable as it is
  Other,          // read-only, or the attributes cannot be read
  Folder,         // a folder stands in the file's place
};

struct OldTarget {
  OldState state = OldState::Missing;
  std::uint32_t attributes = 0;  // Plain, Other, Folder: as read
  // Plain, Other: the file's path with its name as the folder spells it, so
  // an undo gives it back under that very name.
  std::string spelled;
};

class OldTargets {
 public:
  explicit OldTargets(platform::FileSystem& files) : files_(files) {}

  // Looks at `target` (one attribute read; for a file there, its folder's
  // listing) unless it was looked at before.
  const OldTarget& Look(const std::string& target);

  // The folders between `top` (an existing folder ending with a backslash)
  // and `target` that are missing, outermost first. Each folder is looked
  // at once.
  std::vector<std::string> MissingFoldersOf(const std::string& target, const std::string& top);

  // The pass wrote `target` in this run: a later write of it replaces the
  // pass's own file.
  void MarkWritten(const std::string& target) { written_.insert(Key(target)); }
  bool Written(const std::string& target) const { return written_.count(Key(target)) != 0; }

 private:
  static std::string Key(const std::string& path);
  bool FolderExists(const std::string& folder);
  // `target` with its last part as the folder spells it; as given when the
  // folder does not say.
  std::string Spelled(const std::string& target);
  // The names in `folder` by their upper-cased form, listed once per folder
  // (one search per name costs about as much as listing the whole folder);
  // empty when the folder cannot be listed.
  const std::map<std::string, std::string>& NamesIn(const std::string& folder);

  platform::FileSystem& files_;
  std::map<std::string, OldTarget> targets_;  // by upper-cased path
  std::map<std::string, bool> folders_;       // upper-cased folder -> exists
  std::set<std::string> written_;             // upper-cased
  std::map<std::string, std::map<std::string, std::string>> listings_;  // upper-cased folder -> NamesIn
};
