#pragma once
// The file operations of the copy on one target, each with its retry prompt
// while another program holds the file: making the target's file new,
// writing an entry's bytes into it, deleting the pass's own earlier file,
// clearing a read-only attribute. Never through a link or a second name.
#include <cstdint>
#include <set>
#include <string>

#include "core/RunLog.h"
#include "core/RunState.h"
#include "install/PassEnds.h"
#include "install/Progress.h"
#include "payload/PayloadContainer.h"
#include "platform/Platform.h"
#include "undo/PlainFolders.h"

class TargetFiles {
 public:
  // All of them outlive this object.
  TargetFiles(platform::Platform& sys, RunLog& log, RunState& run, ProgressBar& progress, PlainFolders& folders,
              PassEnds& ends)
      : sys_(sys), log_(log), run_(run), progress_(progress), folders_(folders), ends_(ends) {}

  // Create or truncate, as a new file first: by now the old file is in its
  // backup slot or was never there, and a file made new is not truncated.
  // Under Wine on ext4 a file made by create-or-truncate, a new name too,
  // writes all its data back when it is closed (50-150 ms for 150 MB).
  // A name still there, or any failure, goes to create-or-truncate, so the
  // outcome and every error stay its own.
  platform::OpenResult CreateForWriting(const std::string& path);

  // Writes the entry straight from the container; returns the bytes that
  // reached the file. A failed write may have written part of its piece
  // (on a network share): those bytes stay, and a retry goes on after them.
  // A cancel ends the pass under a bin folder and stops this entry elsewhere.
  std::uint32_t WriteChunks(platform::File& file, const PayloadEntry& entry, const std::string& target);

  // Deletes the old target, creating its folders below `installDir` when
  // they are missing (each made one goes into `created`, upper-cased); a
  // file that stays (held open by another program) is offered for retry.
  void RemoveOldFile(const std::string& target, const std::string& installDir, std::set<std::string>& created);

  // Clears a read-only attribute; held while it changes, the name stays on
  // the plain file checked. As MakeWritable.
  bool MakeCheckedWritable(const std::string& target);

 private:
  platform::Platform& sys_;
  RunLog& log_;
  RunState& run_;
  ProgressBar& progress_;
  PlainFolders& folders_;
  PassEnds& ends_;
};
