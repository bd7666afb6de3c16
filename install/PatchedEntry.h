#pragma once
// Writes one patch entry of a delta update: the patch applied to the old
// file, streamed into the new one with flat memory, and the result checked
// against its recorded size and CRC32C before the entry counts as written.
#include <cstdint>
#include <functional>
#include <string>

#include "patch/PatchApply.h"
#include "payload/PayloadContainer.h"
#include "platform/FileSystem.h"

struct PatchedEntryOutcome {
  PatchResult result = PatchResult::Applied;
  // The system's code when the old file could not be opened or read or the
  // new one not written; 0 otherwise.
  platform::Error error = platform::kErrorSuccess;
  bool Written() const { return result == PatchResult::Applied; }
};

// Applies `entry` (a patch, as `delta` records) to the file at `oldPath`
// (where the old file lies now, such as its backup) and writes the result
// through `out` from its first byte; `onWritten` is called with each piece's
// size as it reaches the file. Anything but Written leaves `out` with part of
// a result, which the caller discards (the journal puts the old file back).
PatchedEntryOutcome WritePatchedEntry(platform::FileSystem& files, const std::string& oldPath,
                                      const PayloadEntry& entry, const EntryDelta& delta, platform::File& out,
                                      const std::function<void(std::uint32_t)>& onWritten);
