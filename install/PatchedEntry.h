#pragma once
// Writes one patch entry of a delta update: the patch applied to the old
// file and checked against its recorded size and CRC32C before the result
// takes the file's name, so no unchecked result ever carries it. A small
// result is checked in memory, a larger one under a temporary name.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "patch/PatchApply.h"
#include "payload/PayloadContainer.h"
#include "platform/FileSystem.h"

struct PatchedEntryOutcome {
  PatchResult result = PatchResult::Applied;
  // The system's code when the old file could not be opened or read, or the
  // new one not created, written or renamed; 0 otherwise.
  platform::Error error = platform::kErrorSuccess;
  bool Written() const { return result == PatchResult::Applied; }
};

// The temporary names tried beside `target`, in turn, for a patched result.
std::string PatchedTemporaryName(const std::string& target, int attempt);

// Takes over the flush of a result that has its name: with its file still
// open and not yet flushed, or with a null file when the file had to close
// to be renamed (then it is opened again by name).
using HandOver = std::function<void(std::unique_ptr<platform::File>, const std::string&)>;

// Applies `entry` (a patch, as `delta` records) to the file at `oldPath`
// (where the old file lies now, such as its backup; unused for a patch of
// base size 0, which reads no file) and puts the result at `target`, which
// must not exist. The old file is held against writers and checked against
// the patch's base size and CRC32C before the first byte is written. A
// result of at most kResultPieceSize bytes is made and checked in memory and
// only then written, under `target` made new; a larger one is written to a
// name made new beside `target` in pieces of at least a megabyte, checked,
// and only then renamed to `target`. `onWritten` is called with the size of
// each piece written. Anything but Written leaves no result: the temporary
// file is deleted and `target` does not exist. Where `target` still holds
// a file (an old file another program holds, copied aside), the checked
// result is written into it through `openInPlace` (the caller's checked,
// truncating open), from memory or from the temporary file while that is
// still held against writers, and the temporary file is then deleted. The
// result is flushed before it takes the name, unless `handOver` is given:
// then it takes over the flush of `target` once the result has the name.
// `heldOld`, when given, is the old file as the caller opened it and summed
// it to the patch's base size and CRC32C, held against writers ever since:
// it is read in place of `oldPath`, wherever its name is now, and neither
// opened nor summed again. `checkedResult`, when given, is the result of at
// most kResultPieceSize bytes as the start-up made it from the checked base
// and checked it (CheckDeltaBase): it is written as a result checked in
// memory, and no old file is read.
PatchedEntryOutcome WritePatchedEntry(platform::FileSystem& files, const std::string& oldPath,
                                      const PayloadEntry& entry, const EntryDelta& delta, const std::string& target,
                                      const std::function<void(std::uint32_t)>& onWritten,
                                      const std::function<platform::OpenResult()>& openInPlace = {},
                                      const HandOver& handOver = {}, platform::File* heldOld = nullptr,
                                      const std::vector<std::uint8_t>* checkedResult = nullptr);
