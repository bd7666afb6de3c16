#pragma once
// The paths the installation pass writes: the two product executables, their
// staging files and each entry's target, what the pass does with each entry,
// and the limits Windows sets on them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/PathParts.h"
#include "payload/PayloadContainer.h"

// Longest path the pass writes, in characters: Windows' MAX_PATH without the
// terminator.
inline constexpr std::size_t kMaxInstallPathLength = 259;
// Longest folder the pass may have to create: the ANSI folder calls refuse
// 248 characters and more.
inline constexpr std::size_t kMaxInstallFolderLength = 247;

struct InstallPaths {
  std::string installDir;     // ends with a backslash
  std::string mainExe;        // installDir + "bin\KALMTOR.EXE"
  std::string secondExe;      // installDir + "bin\OSTREL.EXE"
  std::string mainStaging;    // mainExe + ".neu"
  std::string secondStaging;  // secondExe + ".neu"
};

// Builds the executables' and staging files' paths below `installDir`.
InstallPaths MakeInstallPaths(const std::string& installDir);

// The target of one payload entry: the installation directory followed by
// the entry's relative name.
std::string TargetPath(const InstallPaths& paths, std::string_view entryName);

// What the pass does with an entry, decided on its whole target path (the
// installation directory included) by the first test that matches, and on
// the skip flags of the start-up.
enum class EntryAction { MainStaging, SecondStaging, Skip, Ordinary };
EntryAction ClassifyTarget(const std::string& target);

// Why ClassifyTarget skips `target`, for the log.
const char* SkipReason(const std::string& target);

// The targets the pass writes, in the order it writes them: each entry's
// file (the executables' staging files in their place; a patch's result
// under its temporary name too, as a kill leaves it there), then for a
// `fullUpdate` the executables the rename stage replaces. Skipped entries
// are left out.
std::vector<std::string> PlannedTargets(const InstallPaths& paths, const PayloadContainer& payload, bool fullUpdate);

// A path that breaks one of the limits, with the limit it breaks.
struct PathLimitBreach {
  std::string path;  // empty: every path fits
  std::size_t limit = 0;
};

// The first path longer than kMaxInstallPathLength among the installation
// directory, the executables, their staging files and every entry's target,
// or the first folder part of them longer than kMaxInstallFolderLength.
PathLimitBreach FindTooLongPath(const InstallPaths& paths, const PayloadContainer& payload);
