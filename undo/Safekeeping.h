#pragma once
// The one owner of what keeps a run undoable: the journal and the backups.
// It plans their places, writes, checks, puts back and removes them, so every
// defence against a user who can write the installation folder lives here.
//
// - The journal lies where only administrators and SYSTEM can write: in
//   <Windows>\Logs\QuentaUpdate, beside the elevated default log, one file per
//   installation folder (named from a hash of its upper-cased path). That
//   folder's owner and access list are checked each time it is used; a
//   journal is acted on only when it is owned by Administrators or SYSTEM,
//   has one name and is no link. It is always written as a new file.
// - The backups go into a folder made new for each run in the installation
//   folder, with an access list of its own, held open without delete sharing
//   for the whole run. Its identity (volume and file index) is in the
//   journal; the undo and the repair act only on that very folder.
// - Everything is reached through PlainFolders: no link below the
//   installation folder is followed.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "core/RunLog.h"
#include "platform/Platform.h"
#include "undo/Journal.h"
#include "undo/PlainFolders.h"

// What is found where the journal of an installation would be.
struct JournalRead {
  enum class Outcome : std::uint8_t { None, Read, Refused };
  Outcome outcome = Outcome::None;
  Journal journal;
  std::string reason;  // Refused: why it is not acted on
};

class Safekeeping {
 public:
  // For the installation at `installDir` (ends with a backslash); folders
  // below it are checked and held through `folders`.
  Safekeeping(platform::Platform& sys, const std::string& installDir, PlainFolders& folders, RunLog& log);
  ~Safekeeping();
  Safekeeping(const Safekeeping&) = delete;
  Safekeeping& operator=(const Safekeeping&) = delete;

  // --- the journal ---

  // The journal's path: <Windows>\Logs\QuentaUpdate\<hash>.journal; empty
  // when the system names no Windows folder.
  const std::string& JournalPath() const { return journalPath_; }

  // Reads this installation's journal. None when there is none; Refused
  // (with the reason) when its folder or the file does not pass the checks
  // above, it cannot be read, is too large or is not understood. A journal
  // in the installation folder, where earlier versions wrote it, is logged
  // and left alone.
  JournalRead Read();

  // Writes `journal` as a new file and flushes it once; it stays open,
  // shared for reading only, until MarkDone or Close. A file left under the
  // journal's name (one not acted on) is renamed beside it first, never
  // written through. Returns the failed call's error; the new file is then
  // gone again, or was never made.
  platform::Error Write(const Journal& journal);

  // Appends the done line through the open journal and flushes it.
  platform::Error MarkDone();

  // Lets go of the open journal (an undo reads nothing more from it).
  void Close() { journalFile_.reset(); }

  // Flushes the journal Read found, checked as Read checks it: what a run
  // wrote into it before a kill, without its flush, is on the disk once
  // this succeeds. Fails with the open's or the flush's error, or 5 when it
  // is no longer a journal to act on.
  platform::Error FlushJournal();

  // --- the backups ---

  // Makes a new backup folder for this run under a name not taken (never
  // through an existing name or link), with the access list of an
  // administrators' folder, holds it and writes its name and identity into
  // `journal`. Fails with the creation's or the check's error.
  platform::Error CreateBackupFolder(Journal& journal);

  // Checks that the backup folder `journal` names is the one its run made
  // (no link, its identity unchanged) and holds it. Empty when it is; the
  // reason otherwise. A journal without backup folder passes.
  std::string CheckBackupFolder(const Journal& journal);

  // The path of backup `slot` in the journal's backup folder.
  std::string BackupPath(const Journal& journal, std::uint32_t slot) const;

  // Copies the file at `from` into backup `slot` (a held file that cannot be
  // moved aside): under a temporary name in the backup folder, flushed, then
  // renamed into the slot, so the slot holds a whole copy or nothing. Fails
  // with the copy's, the flush's or the rename's error; the temporary file
  // is then removed again (a stop leaves it, and the undo ignores it).
  platform::Error CopyIntoSlot(const Journal& journal, std::uint32_t slot, const std::string& from);

  // Puts the backup of `slot` back to `target` (relative to the
  // installation folder): the file there goes first (a link there is
  // removed as a link), then the backup is renamed into place; a read-only
  // attribute is set again as in `attributes`, also when there is no backup
  // (the file was never moved and is the old one). Fails with 2 when there
  // is no backup, with the look's error when the backup cannot be looked
  // at (it may be there), with the deletion's or the rename's error, or with
  // 5 when the folder of `target` is reached through a link (logged).
  platform::Error PutBack(const Journal& journal, std::uint32_t slot, const std::string& target,
                          std::uint32_t attributes);

  // The one place the backups and the journal are deleted: removes the
  // backups of `journal` (and copies cut short beside them), their folder
  // and then the journal, when this keeper read or wrote it (never one it
  // found under the name and did not act on). Each failure is logged; true
  // when all are gone. A copy cut short is looked for only where one can
  // lie: beside any slot of a backup folder another run made, beside the
  // slots this keeper copied into in its own.
  bool Discard(const Journal& journal);

  // For a run killed before its journal named its backup folder, or before
  // there was a journal at all: removes the empty backup folders an
  // administrator made (logged), up to the first free name.
  void RemoveEmptyBackupFolders();

 private:
  // Opens and checks the journal folder, made first with `create`.
  platform::Error OpenJournalFolder(std::string& reason, bool create);
  platform::Error MoveAsideTakenName();
  // Deletes the journal file when it is ours; succeeds when it is gone.
  platform::Error RemoveJournal();
  void ReportOldPlace();
  bool MayHoldCopy(const Journal& journal, std::uint32_t slot) const;
  static std::string BackupFolderName(int n);

  platform::Platform& sys_;
  const std::string installDir_;
  PlainFolders& folders_;
  RunLog& log_;
  std::string journalFolder_;
  std::string journalPath_;
  std::unique_ptr<platform::File> journalFolderHandle_;  // held while the journal is used
  std::unique_ptr<platform::File> journalFile_;          // from Write to MarkDone
  bool journalOurs_ = false;  // the file under journalPath_ was read or made by this keeper
  std::string madeBackupFolder_;         // the backup folder this keeper made, new and admin-only
  std::set<std::uint32_t> copiedSlots_;  // slots CopyIntoSlot began a copy for
};

// Why an open file or folder is not one only administrators can change (its
// owner, or an entry letting others write); empty when it is.
std::string AdminOnlyFault(platform::File& file);

// The file name of the journal of `installDir`: 16 hex digits of a 64-bit
// FNV-1a hash of the upper-cased path, then ".journal".
std::string JournalFileName(const std::string& installDir);
