#pragma once
// The journal of one update pass and its bookkeeping: planned from the
// targets the copy will write, written before the first change, the backup
// slots it names and the old files set aside into them (ahead of the copy
// by the AsideMover, or by the copy itself with the retry prompt), marked
// done once the new version is whole, or undone after a failure. The copy
// rules stay with the pass; everything the journal says lives here.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CopyTally.h"
#include "core/RunLog.h"
#include "platform/Platform.h"
#include "undo/AsideMover.h"
#include "undo/Journal.h"
#include "undo/OldTargets.h"
#include "undo/PlainFolders.h"
#include "undo/Safekeeping.h"

class RunJournal {
 public:
  // For the installation at `installDir` (ends with a backslash). `folders`
  // and `old` are the pass's, and outlive this object.
  RunJournal(platform::Platform& sys, const std::string& installDir, PlainFolders& folders, OldTargets& old,
             RunLog& log);
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Plans the steps: the start-up's `createdFolders` (relative to the
  // installation folder) first, then for each of `targets` (whole paths in
  // the order the copy writes them; a name met again counts once) what the
  // installation holds there: a missing file with its missing folders
  // (those outer before inner, all folders ahead of the files), or an old
  // file with a backup slot. A folder in a file's place is left out: the
  // file cannot be written there, so nothing is ever moved for it.
  void Plan(const std::vector<std::string>& createdFolders, const std::vector<std::string>& targets);
  const std::vector<JournalStep>& Steps() const { return journal_.steps; }

  // What Begin could not do. Nothing in the installation is changed then.
  enum class BeginFailure : std::uint8_t { None, BackupFolder, Journal };
  // Makes the backup folder (the journal names it and its identity), then
  // writes the journal, flushed once. On failure `error` is the failed
  // call's; a backup folder made for it is removed again.
  BeginFailure Begin(platform::Error& error);
  // From Begin to the done mark: a failure has to be undone.
  bool Written() const { return written_; }
  const std::string& JournalPath() const { return keeper_.JournalPath(); }

  // The backup slot's path of `target`; empty when the plan gave it none.
  std::string BackupOf(const std::string& target) const;

  // Starts moving the plain old files at `targets` (in the copy's order)
  // into their slots on the AsideMover's thread; a target without a slot or
  // met before is left to the copy.
  void StartMovingAside(const std::vector<std::string>& targets);
  // True when the mover put the old file at `target` into its slot.
  bool MovedAhead(const std::string& target);
  // Where the old file at `target` lies now: its backup slot once it was
  // set aside (by the copy or ahead of it) and is there, else `target`.
  std::string WhereOldLies(const std::string& target);
  // No move after this returns.
  void StopMoving() { mover_.reset(); }

  // Moves the old file at `target` into its slot, with the "Datei kopieren"
  // retry prompt while another program holds it (`beforeBox` runs before
  // it). After Cancel, with `copyOnCancel`, the old file is copied into the
  // slot instead (held as itself meanwhile), so the new one may still be
  // written over it. `safe`: the old file is in its slot; `refusal`: the
  // file is a link or has a second name, and nothing was copied.
  struct Aside {
    bool safe = false;
    std::string refusal;
  };
  Aside SetAside(const std::string& target, bool copyOnCancel, const std::function<void()>& beforeBox);

  // An entry passed over keeps the file that was there: when the new file
  // was never made, its old file goes back from the slot (logged), so the
  // run leaves it old, not missing.
  void PutBackPassedOver(const std::string& target);

  // The rename stage is over: the done mark (flushed) comes before the
  // first backup goes, so an interruption from here on keeps the new
  // version; then the backups and the journal are removed (a failure there
  // is logged and left to the next start). Fails with the mark's error.
  platform::Error Finish();

  // After a failure, once the journal is written: everything the run changed
  // is undone (`beforeBox` runs before a retry prompt), the outcome goes to
  // `tally` and the log, and the user learns whether the previous version
  // is back.
  void UndoAfterFailure(CopyTally& tally, const std::function<void()>& beforeBox);

 private:
  platform::Platform& sys_;
  const std::string installDir_;
  PlainFolders& folders_;
  OldTargets& old_;
  RunLog& log_;
  Safekeeping keeper_;
  Journal journal_;
  std::map<std::string, std::uint32_t> slots_;  // upper-cased target -> its backup slot
  bool written_ = false;
  std::map<std::string, std::size_t> moveIndex_;  // upper-cased target -> its move ahead of the copy
  std::unique_ptr<AsideMover> mover_;  // last: stopped before anything it moves for goes
};
