#pragma once
// The rename stage: each executable replaced by the staging file the pass
// wrote completely; without one the installed program stays as it is.
#include <functional>
#include <string>

#include "core/RunLog.h"
#include "install/PassEnds.h"
#include "platform/FileSystem.h"
#include "undo/OldTargets.h"

struct StagedRename {
  platform::FileSystem& files;
  OldTargets& old;
  RunLog& log;
  PassEnds& ends;
  // Moves the old program into its backup slot (no copy after Cancel).
  std::function<void(const std::string& exe)> setAside;

  // Renames `staging` to `exe` after setting the old program aside. A rename
  // that fails ends the run through `ends` (the undo follows).
  void IntoPlace(const std::string& staging, const std::string& exe) const;
};
