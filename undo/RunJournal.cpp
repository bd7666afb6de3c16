/*
 * Keeps one pass's journal. Plan turns the targets into steps, giving each old file a backup slot
 * numbered by its step's index. Begin writes the backup folder and the journal. Old files then
 * reach their slots through the AsideMover or through SetAside, and WhereOldLies and
 * PutBackPassedOver read the slots during the copy. Finish marks the journal done before the
 * backups go, and UndoAfterFailure passes the same journal to UndoJournal.
 */
#include "undo/RunJournal.h"

#include <set>
#include <utility>

#include "core/ErrorReport.h"
#include "core/RetryPrompt.h"
#include "core/TextFormat.h"
#include "payload/NameTests.h"
#include "undo/Rollback.h"

using platform::Error;

namespace {

JournalStep FolderStep(std::string path) {
  JournalStep step;
  step.kind = JournalStep::Kind::NewFolder;
  step.path = std::move(path);
  return step;
}

}  // namespace

RunJournal::RunJournal(platform::Platform& sys, const std::string& installDir, PlainFolders& folders,
                       OldTargets& old, RunLog& log)
    : sys_(sys), installDir_(installDir), folders_(folders), old_(old), log_(log),
      keeper_(sys, installDir, folders, log) {}

RunJournal::~RunJournal() = default;

void RunJournal::Plan(const std::vector<std::string>& createdFolders, const std::vector<std::string>& targets) {
  const std::string& dir = installDir_;
  std::vector<JournalStep> folders;
  std::vector<JournalStep> files;
  // Folder keys end with a backslash and file keys do not, so a folder never counts as a duplicate
  // of a file with the same name. Upper-casing makes spellings that differ only in case count
  // once.
  std::set<std::string> seen;
  // The start-up's folders come first: undone last, once they are empty.
  for (const std::string& folder : createdFolders)
    if (seen.insert(UpperCased(dir + folder) + "\\").second) folders.push_back(FolderStep(folder));
  for (const std::string& target : targets) {
    if (!seen.insert(UpperCased(target)).second) continue;
    const OldTarget& old = old_.Look(target);
    JournalStep step;
    // Each target must start with the installation folder, whose length is cut off here to make
    // the path relative.
    step.path = target.substr(dir.size());
    switch (old.state) {
      case OldState::FolderMissing:
        // Each missing folder above the file becomes one NewFolder step ahead of all files; the
        // fallthrough then makes the file itself a NewFile.
        for (const std::string& folder : old_.MissingFoldersOf(target, dir))
          if (seen.insert(UpperCased(folder) + "\\").second) folders.push_back(FolderStep(folder.substr(dir.size())));
        [[fallthrough]];
      case OldState::Missing:
        step.kind = JournalStep::Kind::NewFile;
        break;
      case OldState::Plain:
      case OldState::Other:
        step.kind = JournalStep::Kind::OldFile;
        step.attributes = old.attributes;
        // Journalled under OldTargets' spelled path rather than the target string as given.
        step.path = old.spelled.substr(dir.size());
        break;
      case OldState::Folder:
        continue;
    }
    files.push_back(step);
  }
  journal_.steps = std::move(folders);
  for (JournalStep& step : files) {
    if (step.kind == JournalStep::Kind::OldFile) {
      // A slot is its step's index, and PutBackPassedOver relies on this. With two folder steps,
      // then a new file, then an old file, the old file is step 3 and slot 3.
      step.slot = static_cast<std::uint32_t>(journal_.steps.size());
      slots_[UpperCased(dir + step.path)] = step.slot;
    }
    journal_.steps.push_back(std::move(step));
  }
  journal_.complete = true;
}

RunJournal::BeginFailure RunJournal::Begin(Error& error) {
  error = keeper_.CreateBackupFolder(journal_);
  if (error != platform::kErrorSuccess) return BeginFailure::BackupFolder;
  error = keeper_.Write(journal_);
  if (error != platform::kErrorSuccess) {
    log_.Format("Journal nicht zu schreiben (Fehler %u)", static_cast<unsigned>(error));
    keeper_.Discard(journal_);
    return BeginFailure::Journal;
  }
  written_ = true;
  return BeginFailure::None;
}

std::string RunJournal::BackupOf(const std::string& target) const {
  const auto slot = slots_.find(UpperCased(target));
  return slot == slots_.end() ? std::string() : keeper_.BackupPath(journal_, slot->second);
}

void RunJournal::StartMovingAside(const std::vector<std::string>& targets) {
  std::vector<AsideMover::Move> moves;
  for (const std::string& target : targets) {
    const std::string key = UpperCased(target);
    const auto slot = slots_.find(key);
    // Skips new files and repeated targets. moveIndex_ keeps each move's index in moves, which is
    // the number the mover's Moved takes.
    if (slot == slots_.end() || !moveIndex_.emplace(key, moves.size()).second) continue;
    moves.push_back({target, keeper_.BackupPath(journal_, slot->second)});
  }
  mover_ = std::make_unique<AsideMover>(sys_.files, std::move(moves));
}

bool RunJournal::MovedAhead(const std::string& target) {
  const auto index = moveIndex_.find(UpperCased(target));
  // False when there is no mover, before StartMovingAside or after StopMoving, even for a file it
  // had moved.
  return mover_ && index != moveIndex_.end() && mover_->Moved(index->second);
}

std::string RunJournal::WhereOldLies(const std::string& target) {
  const std::string backup = BackupOf(target);
  // The slot counts only for a file that OldTargets reports as written or that the mover moved,
  // and only when the backup's attributes can be read; otherwise the old file still lies at
  // target.
  if (backup.empty() || (!old_.Written(target) && !MovedAhead(target))) return target;
  std::uint32_t attributes = 0;
  return sys_.files.GetAttributes(backup, attributes) == platform::kErrorSuccess ? backup : target;
}

RunJournal::Aside RunJournal::SetAside(const std::string& target, bool copyOnCancel,
                                       const std::function<void()>& beforeBox) {
  // at throws for a target that Plan gave no slot.
  const std::uint32_t slot = slots_.at(UpperCased(target));
  const std::string backup = keeper_.BackupPath(journal_, slot);
  Aside aside;
  aside.safe = RetryWithPrompt(
      sys_, log_, target, "Nicht beiseitezulegen",
      [&] {
        const Error error = sys_.files.Move(target, backup);
        // With no file at target there is nothing to set aside, so the move counts as done.
        return error == platform::kErrorFileNotFound ? platform::kErrorSuccess : error;
      },
      FormatText("Die Datei %s konnte nicht gelöscht werden\nFalls die Datei geöffnet ist, bitte schließen.",
                 target.c_str()),
      beforeBox);
  if (aside.safe || !copyOnCancel) return aside;
  // Held while it is copied, the name stays on the plain file checked.
  std::unique_ptr<platform::File> checked;
  // checked keeps the file open without delete sharing until this method returns, so the copy
  // reads the file just checked. Only a refusal stops the copy here.
  aside.refusal = folders_.CheckFile(target, &checked).refusal;
  if (!aside.refusal.empty()) return aside;
  const Error error = keeper_.CopyIntoSlot(journal_, slot, target);
  if (error != platform::kErrorSuccess)
    log_.Format("Nicht zu sichern (Fehler %u): %s", static_cast<unsigned>(error), target.c_str());
  aside.safe = error == platform::kErrorSuccess;
  return aside;
}

void RunJournal::PutBackPassedOver(const std::string& target) {
  const auto slot = slots_.find(UpperCased(target));
  if (slot == slots_.end()) return;
  // The new file was never made: a file still there is the old one (copied aside after a Cancel).
  std::uint32_t attributes = 0;
  if (sys_.files.GetAttributes(target, attributes) == platform::kErrorSuccess) return;
  // Slot numbers are step indexes, so this is the target's own OldFile step.
  const JournalStep& step = journal_.steps[slot->second];
  const Error error = keeper_.PutBack(journal_, slot->second, step.path, step.attributes);
  if (error == platform::kErrorFileNotFound) return;  // no backup: nothing was set aside
  if (error != platform::kErrorSuccess) {
    log_.Format("Nicht zurückzulegen (Fehler %u): %s", static_cast<unsigned>(error), target.c_str());
    return;
  }
  log_.Format("Zurückgelegt: %s", target.c_str());
}

Error RunJournal::Finish() {
  // Without the done mark nothing is removed, and written_ stays true, so a failure can still be
  // undone.
  if (const Error error = keeper_.MarkDone(); error != platform::kErrorSuccess) {
    log_.Format("Journal nicht abzuschließen (Fehler %u)", static_cast<unsigned>(error));
    return error;
  }
  written_ = false;
  keeper_.Close();
  const std::uint32_t startMs = sys_.system.TickCount();
  const bool removed = keeper_.Discard(journal_);
  log_.Format(removed ? "Sicherungen entfernt, %u ms" : "Sicherungen nicht alle entfernt, %u ms; der nächste Start "
                                                        "entfernt sie",
              static_cast<unsigned>(sys_.system.TickCount() - startMs));
  // Success even if backups remain: the done mark keeps the new version, and the next start
  // removes them.
  return platform::kErrorSuccess;
}

void RunJournal::UndoAfterFailure(CopyTally& tally, const std::function<void()>& beforeBox) {
  // Nothing may move while the undo puts files back.
  mover_.reset();
  if (!written_) return;
  keeper_.Close();
  const bool restored = UndoJournal(sys_, keeper_, folders_, installDir_, journal_, log_, beforeBox);
  tally.RecordUndo(restored ? CopyTally::Undo::Restored : CopyTally::Undo::Incomplete);
  log_.Write(restored ? "Die bisherige Version ist wiederhergestellt" : "Wiederherstellung unvollständig");
  AppMessageBox(sys_, restored ? platform::BoxPurpose::Notice : platform::BoxPurpose::Error,
                restored ? kRestoredText : kUndoIncompleteText,
                platform::kMbOk | (restored ? platform::kMbIconInformation : platform::kMbIconError));
}
