#pragma once
// The paths the installation pass writes: the two product executables, their
// staging files and each entry's target, and the length limit they must keep.
#include <cstddef>
#include <string>
#include <string_view>

#include "payload/PayloadContainer.h"

// Longest path the pass writes, in characters: Windows' MAX_PATH without the
// terminator. Checked for every path before the first file is written.
inline constexpr std::size_t kMaxInstallPathLength = 259;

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

// Returns the first path longer than kMaxInstallPathLength among the
// installation directory, the executables, their staging files and every
// entry's target, or an empty text when all of them fit.
std::string FindTooLongPath(const InstallPaths& paths, const PayloadContainer& payload);
