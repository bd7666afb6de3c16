/*
 * Puts a backup back under its target's name through deletions and one rename: a leftover copy
 * goes, reading the backup's attributes proves it exists, whatever stands under the target is
 * deleted, and the backup is moved there.
 */
#include "undo/PutBack.h"

using platform::Error;

std::string CopyingName(const std::string& backup) { return backup + ".copy"; }

PutBackResult PutBackup(platform::FileSystem& files, const std::string& backup, const std::string& target) {
  // A copy cut short: the file under `target` was never changed for it.
  files.Delete(CopyingName(backup));
  std::uint32_t attributes = 0;
  if (const Error missing = files.GetAttributes(backup, attributes); missing != platform::kErrorSuccess)
    return {PutBackResult::Failed::NoBackup, missing};
  // A target that is already missing does not block the rename.
  if (const Error error = files.Delete(target); error != platform::kErrorSuccess &&
                                               error != platform::kErrorFileNotFound &&
                                               error != platform::kErrorPathNotFound)
    return {PutBackResult::Failed::Replace, error};
  if (const Error error = files.Move(backup, target); error != platform::kErrorSuccess)
    return {PutBackResult::Failed::Rename, error};
  return {};
}
