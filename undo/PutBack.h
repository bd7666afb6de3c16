#pragma once
// The one way a backup goes back under its real name, for the files the
// undo puts back and for the CAD databases: the run's own file there goes,
// the backup is renamed into place. Renames only, so a stop leaves either
// the backup or the file back, never half of one.
#include <string>

#include "platform/FileSystem.h"

// Where a copy is made before it takes a backup's name: a name no backup
// has, so a copy cut short is never taken for a backup.
std::string CopyingName(const std::string& backup);

struct PutBackResult {
  enum class Failed { Nothing, NoBackup, Replace, Rename };
  Failed failed = Failed::Nothing;
  platform::Error error = platform::kErrorSuccess;
};

// Puts the backup at `backup` back under `target`: a copy cut short beside
// the backup (CopyingName) is removed first; then, when the backup is there,
// what stands under `target` (the run's new file, a setup's fresh database,
// a link: deleting a link removes the link) is deleted and the backup is
// renamed into place. NoBackup with the attribute read's error (2 or 3:
// it was put back already or never made); Replace with the deletion's
// error; Rename with the rename's.
PutBackResult PutBackup(platform::FileSystem& files, const std::string& backup, const std::string& target);
