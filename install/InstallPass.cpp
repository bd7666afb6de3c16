#include "install/InstallPass.h"

#include <algorithm>
#include <cstdarg>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/InstallDir.h"
#include "core/ProcessDetection.h"
#include "core/TextFormat.h"
#include "install/AsideMover.h"
#include "install/DeltaChecks.h"
#include "install/FileOps.h"
#include "install/InstallPaths.h"
#include "install/Journal.h"
#include "install/OldTargets.h"
#include "install/PlainFolders.h"
#include "install/Preflight.h"
#include "install/RetryPrompt.h"
#include "install/Rollback.h"
#include "install/Safekeeping.h"
#include "install/PatchedEntry.h"
#include "install/Progress.h"
#include "payload/NameTests.h"

using platform::Error;
using platform::Platform;

namespace {

class InstallPass {
 public:
  InstallPass(const UpdateDialogState& dlg, const RunOptions& options, RunState& run, Platform& sys,
              const PayloadContainer& payload, RunLog& log, PassReport& report)
      : dlg_(dlg),
        options_(options),
        run_(run),
        sys_(sys),
        payload_(payload),
        log_(log),
        report_(report),
        progress_(sys, run),
        old_(sys.files),
        folders_(sys.files, LinksAllowedByAdministrator(sys)) {}

  InstallPaths Run() {
    if (!WaitForProductPrograms(dlg_, options_, sys_, log_)) {
      report_.programsRunning = true;
      EndWorker(sys_, 0);
    }
    // The user closed the dialog during the wait: the program is ending, and
    // nothing may be opened or written any more.
    if (!run_.BeginCopy()) EndWorker(sys_, 0);
    LocateInstallation();
    CheckBeforeWriting();
    CheckMainNotInUse();
    BeginJournal();
    StartMovingAside();
    // A patch entry counts the bytes of its result.
    progress_.Start(static_cast<std::uint32_t>(payload_.ResultTotal()));
    report_.changing = true;
    CopyEntries();
    mover_.reset();
    progress_.Flush();
    if (dlg_.IsFullUpdate()) RenameStaged();
    FinishJournal();
    return paths_;
  }

  // After a failure (shown already) or anything unexpected, once the
  // journal exists: everything this run changed is undone, and the user
  // learns whether the previous version is back.
  void UndoAfterFailure() {
    // Nothing may move while the undo puts files back.
    mover_.reset();
    if (!journalWritten_) return;
    held_.reset();
    keeper_->Close();
    progress_.Flush();
    const bool restored =
        UndoJournal(sys_, *keeper_, folders_, paths_.installDir, journal_, log_, [this] { progress_.Flush(); });
    run_.tally.RecordUndo(restored ? CopyTally::Undo::Restored : CopyTally::Undo::Incomplete);
    log_.Write(restored ? "Die bisherige Version ist wiederhergestellt" : "Wiederherstellung unvollständig");
    AppMessageBox(sys_, restored ? platform::BoxPurpose::Notice : platform::BoxPurpose::Error, restored ? kRestoredText : kUndoIncompleteText,
                  platform::kMbOk | (restored ? platform::kMbIconInformation : platform::kMbIconError));
  }

 private:
  // The error box with the progress bar brought up to date, then the
  // worker's failure end (AbortWorker).
  [[noreturn]] void AbortWith(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(format, args);
    va_end(args);
    progress_.Flush();
    AbortWorker(sys_, "%s", text.c_str());
  }

  void RemoveReporting(const std::string& path) {
    RemoveFileOrReport(sys_, path, [this] { progress_.Flush(); });
  }

  std::string SystemText(Error error) { return GetSystemErrorText(sys_, error); }

  void LocateInstallation() {
    const std::optional<std::string> installDir = LookUpInstallDir(sys_);
    if (!installDir) {
      AbortWith("Kein Kalmtor-Programm zum Updaten gefunden!");
    }
    paths_ = MakeInstallPaths(*installDir);
    keeper_ = std::make_unique<Safekeeping>(sys_, paths_.installDir, folders_, log_);
  }

  // A link below the installation folder would carry the run's changes
  // elsewhere: refused with its own exit code before the first change.
  [[noreturn]] void RefuseLink(const std::string& refusal) {
    log_.Format("Verknüpfung: %s", refusal.c_str());
    // Met once the copy began, the undo puts everything back and the run ends as any failed copy.
    report_.linkRefused = !report_.changing;
    AbortWith("Im Installationsverzeichnis ist eine Verknüpfung (Link) auf einen anderen Ort:\n%s\n"
              "Das Update wird nicht ausgeführt, es wurde nichts verändert.",
              refusal.c_str());
  }

  // A file that could not be opened for the look fails on its own at its
  // use; only a link or second name ends the run here.
  void CheckPlain(const LinkCheck& check) {
    if (!check.refusal.empty()) RefuseLink(check.refusal);
  }

  // A folder that is there but cannot be opened as itself cannot be held:
  // the run ends as any failure to write does.
  void HoldPlain(const LinkCheck& check, const std::string& folder) {
    CheckPlain(check);
    if (check.error == platform::kErrorSuccess || check.error == platform::kErrorFileNotFound ||
        check.error == platform::kErrorPathNotFound)
      return;
    AbortWith("Das Verzeichnis %s konnte nicht geöffnet werden\nFehlerart: %s", folder.c_str(),
              SystemText(check.error).c_str());
  }

  // Every folder the run works in, from the installation folder down:
  // opened as itself and checked before the first change, and held until the
  // run ends. A file to be set aside that is a link by its attributes is
  // refused here too; setting a link aside and writing a new file in its
  // place changes nothing elsewhere, so the full look at a file (one open
  // each, which cost Wine about 1 ms a file) comes where it would matter:
  // before a file is truncated, copied or has its attribute changed, and
  // here for the files a patch reads.
  void CheckForLinks(const std::vector<JournalStep>& steps) {
    const std::string& dir = paths_.installDir;
    HoldPlain(folders_.Hold(dir), dir);
    for (const std::string& folder : dlg_.m_createdFolders) HoldPlain(folders_.HoldDown(dir, dir + folder), dir + folder);
    for (const JournalStep& step : steps) {
      const std::string path = dir + step.path;
      const std::string folder = step.kind == JournalStep::Kind::NewFolder ? path : FolderOf(path);
      HoldPlain(folders_.HoldDown(dir, folder), folder);
      if (step.kind == JournalStep::Kind::OldFile && (old_.Look(path).attributes & platform::kAttributeReparsePoint))
        RefuseLink(path + " ist eine Verknüpfung (Link) auf einen anderen Ort");
    }
    for (const PayloadEntry entry : payload_) {
      const EntryDelta delta = payload_.Delta(entry.index);
      if (!delta.patch) continue;
      const std::string target = TargetPath(paths_, entry.name);
      switch (ClassifyTarget(target)) {
        case EntryAction::MainStaging: CheckPlain(folders_.CheckFile(paths_.mainExe)); break;
        case EntryAction::SecondStaging: CheckPlain(folders_.CheckFile(paths_.secondExe)); break;
        case EntryAction::Skip: continue;
        case EntryAction::Ordinary: CheckPlain(folders_.CheckFile(target)); break;
      }
      // Another file read as the base: its folders held, so its name stays on the file checked.
      if (delta.baseName.empty()) continue;
      const std::string base = PatchBaseTarget(paths_, entry.name, delta);
      HoldPlain(folders_.HoldDown(dir, FolderOf(base)), FolderOf(base));
      CheckPlain(folders_.CheckFile(base));
    }
  }

  // Refuses the whole update before anything is opened or written.
  void CheckBeforeWriting() {
    const std::string refusal = ::CheckBeforeWriting(sys_, paths_, payload_);
    if (refusal.empty()) return;
    AbortWith("%s", refusal.c_str());
  }

  // A cancelled prompt for a file another program holds means a product
  // program still runs (a silent run gives up after its retries).
  void CheckMainNotInUse() {
    if (dlg_.m_bNoProcessList || !dlg_.IsFullUpdate()) return;
    ReplaceCheck check;
    RetryLoop loop(sys_, log_, paths_.mainExe);
    do {
      check = OpenForReplace(sys_, paths_.mainExe, &loop);
      if (check.newFailure) log_.Format("Nicht zu öffnen (Fehler %u): %s", check.error, paths_.mainExe.c_str());
    } while (check.retry);
    if (check.file) loop.Succeeded();
    if (!check.file) {
      loop.Cancelled();
      if (check.error == platform::kErrorSharingViolation) report_.programsRunning = true;
      AbortWith("Keine Berechtigung die Datei %s zu öffnen\n", paths_.mainExe.c_str());
    }
    held_ = std::move(check.file);
  }

  // The targets the run will write, in the order it writes them: each
  // entry's file (the executables' staging files in their place), then for
  // a full update the executables the rename stage replaces.
  std::vector<std::string> PlannedTargets() {
    std::vector<std::string> targets;
    bool mainStaged = false;
    bool secondStaged = false;
    for (const PayloadEntry entry : payload_) {
      const std::string target = TargetPath(paths_, entry.name);
      switch (ClassifyTarget(target)) {
        case EntryAction::MainStaging: targets.push_back(paths_.mainStaging); mainStaged = true; break;
        case EntryAction::SecondStaging: targets.push_back(paths_.secondStaging); secondStaged = true; break;
        case EntryAction::Skip: continue;
        case EntryAction::Ordinary: targets.push_back(target); break;
      }
      // A patch's result is made under a temporary name first: a kill
      // leaves it there, and the undo removes it as a file the run made.
      if (payload_.Delta(entry.index).patch) targets.push_back(PatchedTemporaryName(targets.back(), 0));
    }
    if (dlg_.IsFullUpdate() && mainStaged) targets.push_back(paths_.mainExe);
    if (dlg_.IsFullUpdate() && secondStaged) targets.push_back(paths_.secondExe);
    return targets;
  }

  // Written and flushed once before the first change: every target with
  // what was there, and the folders the run may have to create. Nothing is
  // changed when it cannot be written.
  void BeginJournal() {
    const std::uint32_t startMs = sys_.system.TickCount();
    const std::string& dir = paths_.installDir;
    std::vector<JournalStep> folders;
    std::vector<JournalStep> files;
    std::set<std::string> seen;
    const auto folderStep = [](std::string path) {
      JournalStep step;
      step.kind = JournalStep::Kind::NewFolder;
      step.path = std::move(path);
      return step;
    };
    // The start-up's folders come first: undone last, once they are empty.
    for (const std::string& folder : dlg_.m_createdFolders) {
      if (seen.insert(UpperCased(dir + folder) + "\\").second)
        folders.push_back(folderStep(folder));
    }
    for (const std::string& target : PlannedTargets()) {
      if (!seen.insert(UpperCased(target)).second) continue;
      const OldTarget& old = old_.Look(target);
      JournalStep step;
      step.path = target.substr(dir.size());
      switch (old.state) {
        case OldState::FolderMissing:
          for (const std::string& folder : old_.MissingFoldersOf(target, dir)) {
            if (!seen.insert(UpperCased(folder) + "\\").second) continue;
            folders.push_back(folderStep(folder.substr(dir.size())));
          }
          [[fallthrough]];
        case OldState::Missing:
          step.kind = JournalStep::Kind::NewFile;
          break;
        case OldState::Plain:
        case OldState::Other:
          step.kind = JournalStep::Kind::OldFile;
          step.attributes = old.attributes;
          step.path = old.spelled.substr(dir.size());
          break;
        case OldState::Folder:
          continue;  // never moved: the file cannot be written there
      }
      files.push_back(step);
    }
    journal_.steps = std::move(folders);
    for (JournalStep& step : files) {
      if (step.kind == JournalStep::Kind::OldFile) {
        step.slot = static_cast<std::uint32_t>(journal_.steps.size());
        slots_[UpperCased(dir + step.path)] = step.slot;
      }
      journal_.steps.push_back(std::move(step));
    }
    journal_.complete = true;
    CheckForLinks(journal_.steps);
    // The backup folder is made first: the journal names it and its identity.
    if (const Error error = keeper_->CreateBackupFolder(journal_); error != platform::kErrorSuccess) {
      const std::string backups = dir + kBackupFolderName;
      AbortWith("Keine Erlaubnis das Verzeichnis\n%s\nanzulegen! Fehlernummer: %d\nInstallation wird abgebrochen!",
                backups.c_str(), static_cast<int>(error));
    }
    if (const Error error = keeper_->Write(journal_); error != platform::kErrorSuccess) {
      log_.Format("Journal nicht zu schreiben (Fehler %u)", static_cast<unsigned>(error));
      folders_.Release(dir + journal_.backupFolder);
      sys_.files.RemoveFolder(dir + journal_.backupFolder);
      AbortWith("Die Datei %s konnte nicht erzeugt werden\nFehlerart: %s", keeper_->JournalPath().c_str(),
                SystemText(error).c_str());
    }
    journalWritten_ = true;
    log_.Format("Journal geschrieben: %u Schritte, %u ms", static_cast<unsigned>(journal_.steps.size()),
                static_cast<unsigned>(sys_.system.TickCount() - startMs));
  }

  // The rename stage is over: the journal says so before the first backup
  // goes, so an interruption from here on keeps the new version.
  void FinishJournal() {
    if (const Error error = keeper_->MarkDone(); error != platform::kErrorSuccess) {
      log_.Format("Journal nicht abzuschließen (Fehler %u)", static_cast<unsigned>(error));
      AbortWith("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s", keeper_->JournalPath().c_str(),
                SystemText(error).c_str());
    }
    journalWritten_ = false;
    keeper_->Close();
    const std::uint32_t startMs = sys_.system.TickCount();
    const bool removed = keeper_->Discard(journal_);
    log_.Format(removed ? "Sicherungen entfernt, %u ms" : "Sicherungen nicht alle entfernt, %u ms; der nächste Start "
                                                          "entfernt sie",
                static_cast<unsigned>(sys_.system.TickCount() - startMs));
  }

  // The old files the copy replaces as it writes entries in order, each
  // once, go to their backup slots ahead of it (AsideMover). Read-only files,
  // the executables and their staging files stay with the copy.
  void StartMovingAside() {
    std::vector<AsideMover::Move> moves;
    for (const PayloadEntry entry : payload_) {
      const std::string target = TargetPath(paths_, entry.name);
      if (ClassifyTarget(target) != EntryAction::Ordinary || old_.Look(target).state != OldState::Plain) continue;
      const std::string key = UpperCased(target);
      const auto slot = slots_.find(key);
      if (slot == slots_.end() || !moveIndex_.emplace(key, moves.size()).second) continue;
      moves.push_back({target, keeper_->BackupPath(journal_, slot->second)});
    }
    mover_ = std::make_unique<AsideMover>(sys_.files, std::move(moves));
  }

  // Where the file a patch reads lies now: in its backup slot once this
  // run replaced it or the mover set it aside ahead of the copy (an entry
  // passed over put it back), else still in place; the two programs stay in
  // place until the rename stage. Nothing is moved for the read, and the
  // apply checks the base's size and CRC32C before it writes.
  std::string WhereBaseLies(const std::string& base) {
    // The in-use check's handle allows writers, which the read refuses.
    if (base == paths_.mainExe) held_.reset();
    if (base == paths_.mainExe || base == paths_.secondExe) return base;
    const auto slot = slots_.find(UpperCased(base));
    if (slot == slots_.end() || (!old_.Written(base) && !MovedAhead(base))) return base;
    const std::string backup = keeper_->BackupPath(journal_, slot->second);
    std::uint32_t attributes = 0;
    return sys_.files.GetAttributes(backup, attributes) == platform::kErrorSuccess ? backup : base;
  }

  // True when the mover put the old file at `target` into its slot.
  bool MovedAhead(const std::string& target) {
    const auto index = moveIndex_.find(UpperCased(target));
    return mover_ && index != moveIndex_.end() && mover_->Moved(index->second);
  }

  // Moves the old file at `target` into its backup slot, with the retry
  // prompt while another program holds it. After Cancel the old file is
  // copied there instead, so the new one may still be written over it; true
  // when the old file is safe in its slot.
  bool SetAside(const std::string& target, bool copyOnCancel = true) {
    const std::string backup = keeper_->BackupPath(journal_, slots_.at(UpperCased(target)));
    const bool moved = RetryWithPrompt(
        sys_, log_, target, "Nicht beiseitezulegen",
        [&] {
          const Error error = sys_.files.Move(target, backup);
          return error == platform::kErrorFileNotFound ? platform::kErrorSuccess : error;
        },
        FormatText("Die Datei %s konnte nicht gelöscht werden\nFalls die Datei geöffnet ist, bitte schließen.",
                   target.c_str()),
        [this] { progress_.Flush(); });
    if (moved || !copyOnCancel) return moved;
    // Held while it is copied, the name stays on the plain file checked.
    std::unique_ptr<platform::File> checked;
    CheckPlain(folders_.CheckFile(target, &checked));
    const Error error = keeper_->CopyIntoSlot(journal_, slots_.at(UpperCased(target)), target);
    if (error != platform::kErrorSuccess)
      log_.Format("Nicht zu sichern (Fehler %u): %s", static_cast<unsigned>(error), target.c_str());
    return error == platform::kErrorSuccess;
  }

  // The walk hands out each entry's data at the running offset, so a skipped
  // or passed-over entry still moves the cursor past its bytes.
  void CopyEntries() {
    for (const PayloadEntry entry : payload_) {
      const std::string target = TargetPath(paths_, entry.name);
      switch (ClassifyTarget(target)) {
        case EntryAction::MainStaging:
          held_.reset();
          WriteStaged(entry, paths_.mainStaging);
          mainStaged_ = true;
          break;
        case EntryAction::SecondStaging:
          WriteStaged(entry, paths_.secondStaging);
          secondStaged_ = true;
          break;
        case EntryAction::Skip:
          run_.tally.CountSkipped();
          log_.Format("Übersprungen: %s (%s)", target.c_str(), SkipReason(target));
          break;
        case EntryAction::Ordinary:
          WriteOrdinary(entry, target);
          break;
      }
    }
  }

  // Create or truncate, as a new file first: by now the old file is in its
  // backup slot or was never there, and a file made new is not truncated.
  // Under Wine on ext4 a file made by create-or-truncate, a new name too,
  // writes all its data back when it is closed (50-150 ms for 150 MB).
  // A name still there, or any failure, goes to create-or-truncate, so the
  // outcome and every error stay its own.
  platform::OpenResult CreateForWriting(const std::string& path) {
    constexpr std::uint32_t kAccess = platform::kGenericRead | platform::kGenericWrite;
    constexpr std::uint32_t kShare = platform::kFileShareRead | platform::kFileShareWrite;
    platform::OpenResult created = sys_.files.Open(path, kAccess, kShare, platform::kCreateNew);
    if (created.file) return created;
    // Never through a link or a second name: held while it is truncated,
    // the name stays on the plain file checked. A name that is free (or
    // cannot be looked at) keeps the creation's own error.
    std::unique_ptr<platform::File> checked;
    const LinkCheck check = folders_.CheckFile(path, &checked);
    CheckPlain(check);
    if (!check.Passed()) return created;
    return sys_.files.Open(path, kAccess, kShare, platform::kCreateAlways);
  }

  // The executables go to their staging files in one write each; they are
  // renamed into place only after every entry has been written.
  void WriteStaged(const PayloadEntry& entry, const std::string& staging) {
    const std::uint32_t startMs = sys_.system.TickCount();
    const OldState old = old_.Look(staging).state;
    if (old_.Written(staging)) {
      // The pass's own staging file from an earlier entry.
      MakeCheckedWritable(staging);
      RemoveReporting(staging);
    } else if (old == OldState::Plain || old == OldState::Other) {
      MakeCheckedWritable(staging);
      if (!SetAside(staging)) {
        AbortWith("Die Datei %s konnte nicht erzeugt werden\nFehlerart: %s", staging.c_str(),
                  SystemText(platform::kErrorSharingViolation).c_str());
      }
    }
    old_.MarkWritten(staging);
    if (const EntryDelta delta = payload_.Delta(entry.index); delta.patch) {
      // The installed program stays where it is until the rename stage.
      const std::string installed = !delta.baseName.empty() ? WhereBaseLies(PatchBaseTarget(paths_, entry.name, delta))
                                    : staging == paths_.mainStaging ? paths_.mainExe
                                                                    : paths_.secondExe;
      WritePatched(entry, delta, installed, staging, startMs);
      return;
    }
    platform::OpenResult created = CreateForWriting(staging);
    if (!created.file) {
      AbortWith("Die Datei %s konnte nicht erzeugt werden\nFehlerart: %s", staging.c_str(),
                SystemText(created.error).c_str());
    }
    std::uint32_t written = 0;
    if (const Error error = created.file->Write(entry.data, entry.size, written); error != platform::kErrorSuccess) {
      AbortWith("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s", staging.c_str(),
                SystemText(error).c_str());
    }
    progress_.Advance(entry.size);
    run_.CountWritten(written);
    if (written != entry.size) {
      AbortWith("Die Datei %s konnte nicht komplett geschrieben werden\n %d != %d", staging.c_str(),
                static_cast<int>(entry.size), static_cast<int>(written));
    }
    FlushWritten(*created.file, staging);
    LogWritten(staging, written, startMs);
  }

  // A patch entry of a delta update: the patch applied to the old file at
  // `old`, its result checked under a temporary name and then renamed to
  // `path`. Only a result that matches its recorded CRC32C gets the name;
  // anything else ends the pass and the journal puts the old files back.
  void WritePatched(const PayloadEntry& entry, const EntryDelta& delta, const std::string& old,
                    const std::string& path, std::uint32_t startMs) {
    const PatchedEntryOutcome outcome = WritePatchedEntry(
        sys_.files, old, entry, delta, path,
        [this](std::uint32_t n) {
          progress_.Advance(n);
          run_.CountWritten(n);
        },
        [this, &path] { return CreateForWriting(path); });
    if (!outcome.Written()) {
      log_.Format("Patch nicht anzuwenden (%s, Fehler %u): %s aus %s", PatchResultText(outcome.result),
                  static_cast<unsigned>(outcome.error), path.c_str(), old.c_str());
      if (outcome.error != platform::kErrorSuccess)
        AbortWith("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s", path.c_str(),
                  SystemText(outcome.error).c_str());
      AbortWith("Die Datei %s konnte nicht aus der installierten Version erzeugt werden (Prüfsumme falsch)!",
                path.c_str());
    }
    LogWritten(path, delta.resultSize, startMs);
  }

  // Each new file reaches the disk before its handle closes: the done mark
  // lets the backups go, so after it a power cut must find the new data.
  void FlushWritten(platform::File& file, const std::string& path) {
    if (const Error error = file.Flush(); error != platform::kErrorSuccess)
      AbortWith("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s", path.c_str(),
                SystemText(error).c_str());
  }

  void LogWritten(const std::string& path, std::uint32_t bytes, std::uint32_t startMs) {
    run_.tally.CountWritten();
    log_.Format("Geschrieben: %s, %u Bytes, %u ms", path.c_str(), static_cast<unsigned>(bytes),
                static_cast<unsigned>(sys_.system.TickCount() - startMs));
  }

  // Makes room for the entry's file: the old file goes into its backup slot,
  // a missing folder is created, the pass's own file from an earlier entry
  // is deleted. False when the old file could be neither moved nor copied
  // aside: writing over it could not be undone.
  bool MakeRoom(const std::string& target) {
    if (old_.Written(target)) {
      RemoveOldFile(target);
      return true;
    }
    switch (old_.Look(target).state) {
      case OldState::Missing: return true;
      case OldState::FolderMissing: {
        const std::string folder = FolderOf(target);
        if (createdFolders_.insert(UpperCased(folder)).second) CheckPlain(folders_.CreateDown(paths_.installDir, folder));
        return true;
      }
      case OldState::Folder:
        // Deleting fails on a folder: the retry prompt, then the creation fails.
        RemoveOldFile(target);
        return true;
      case OldState::Other:
        if (!MakeCheckedWritable(target))
          AbortWith("Keine Berechtigung die Datei %s zu ersetzen, da schreibgeschützt!\n", target.c_str());
        return SetAside(target);
      case OldState::Plain: return MovedAhead(target) || SetAside(target);
    }
    return true;
  }

  // Held while its attribute changes, the name stays on the plain file checked.
  bool MakeCheckedWritable(const std::string& target) {
    std::unique_ptr<platform::File> checked;
    CheckPlain(folders_.CheckFile(target, &checked));
    return MakeWritable(sys_, target);
  }

  void PassOver(const std::string& target) {
    const std::string text =
        FormatText("Keine Berechtigung die Datei %s zu erzeugen!\nInstallation unvollständig!", target.c_str());
    if (ContainsMarker(target, "\\BIN\\")) AbortWith("%s", text.c_str());
    // Outside the program folders a missing file is passed over.
    PutBackPassedOver(target);
    run_.tally.CountPassedOver();
    progress_.Flush();
    ShowError(sys_, "%s", text.c_str());
  }

  // An entry passed over keeps the file that was there: the old file set
  // aside for it goes back, so the run leaves it old, not missing.
  void PutBackPassedOver(const std::string& target) {
    const auto slot = slots_.find(UpperCased(target));
    if (slot == slots_.end()) return;
    // The new file was never made: a file still there is the old one (copied aside after a Cancel).
    std::uint32_t attributes = 0;
    if (sys_.files.GetAttributes(target, attributes) == platform::kErrorSuccess) return;
    const JournalStep& step = journal_.steps[slot->second];
    const Error error = keeper_->PutBack(journal_, slot->second, step.path, step.attributes);
    if (error == platform::kErrorFileNotFound) return;  // no backup: nothing was set aside
    if (error != platform::kErrorSuccess) {
      log_.Format("Nicht zurückzulegen (Fehler %u): %s", static_cast<unsigned>(error), target.c_str());
      return;
    }
    log_.Format("Zurückgelegt: %s", target.c_str());
  }

  void WriteOrdinary(const PayloadEntry& entry, const std::string& target) {
    const std::uint32_t startMs = sys_.system.TickCount();
    const bool room = MakeRoom(target);
    old_.MarkWritten(target);
    if (!room) {
      PassOver(target);
      return;
    }
    if (const EntryDelta delta = payload_.Delta(entry.index); delta.patch) {
      if (!delta.baseName.empty()) {
        WritePatched(entry, delta, WhereBaseLies(PatchBaseTarget(paths_, entry.name, delta)), target, startMs);
        return;
      }
      // The old file is in its backup slot now (or, after a Cancel, copied
      // there); a patch of base size 0 reads none.
      const auto slot = slots_.find(UpperCased(target));
      if (slot == slots_.end() && delta.baseSize != 0)
        AbortWith("Die Datei %s fehlt, das Update setzt sie voraus!", target.c_str());
      const std::string old = slot == slots_.end() ? std::string() : keeper_->BackupPath(journal_, slot->second);
      WritePatched(entry, delta, old, target, startMs);
      return;
    }
    platform::OpenResult created = CreateForWriting(target);
    if (!created.file) {
      log_.Format("Nicht zu erzeugen (Fehler %u): %s", created.error, target.c_str());
      PassOver(target);
      return;
    }
    const std::uint32_t written = WriteChunks(*created.file, entry, target);
    if (written != entry.size) {
      AbortWith("Die Datei %s konnte nicht kompelett geschrieben werden\n %d != %d", target.c_str(),
                static_cast<int>(entry.size), static_cast<int>(written));
    }
    FlushWritten(*created.file, target);
    LogWritten(target, written, startMs);
  }

  // Deletes the old target, creating its folders when they are missing; a
  // file that stays (held open by another program) is offered for retry.
  void RemoveOldFile(const std::string& target) {
    RetryLoop loop(sys_, log_, target);
    for (;;) {
      if (TryRemoveFile(sys_, target)) return loop.Succeeded();
      const auto slash = target.rfind('\\');
      if (slash != std::string::npos && slash != 0) {
        const LinkCheck created = folders_.CreateDown(paths_.installDir, target.substr(0, slash));
        CheckPlain(created);
        if (created.Passed()) createdFolders_.insert(UpperCased(target.substr(0, slash)));
      }
      Error error = platform::kErrorSuccess;
      if (TryRemoveFile(sys_, target, &error)) return loop.Succeeded();
      if (loop.Failed(error)) log_.Format("Nicht zu löschen (Fehler %u): %s", error, target.c_str());
      const std::string text = FormatText(
          "Die Datei %s konnte nicht gelöscht werden\nFalls die Datei geöffnet ist, bitte schließen.", target.c_str());
      progress_.Flush();
      if (!loop.AskRetry(text)) return;  // create it anyway
    }
  }

  // Writes the entry straight from the container; returns the bytes that
  // reached the file. A failed write may have written part of its piece
  // (on a network share): those bytes stay, and a retry goes on after them.
  // A cancel ends the pass under a bin folder and stops this entry elsewhere.
  std::uint32_t WriteChunks(platform::File& file, const PayloadEntry& entry, const std::string& target) {
    std::uint32_t written = 0;
    std::uint32_t offset = 0;
    RetryLoop loop(sys_, log_, target);
    while (offset < entry.size) {
      const std::uint32_t chunk = std::min(kWriteChunkSize, entry.size - offset);
      std::uint32_t chunkWritten = 0;
      const Error error = file.Write(entry.data + offset, chunk, chunkWritten);
      chunkWritten = std::min(chunkWritten, chunk);
      written += chunkWritten;
      if (error == platform::kErrorSuccess) {
        // A short count despite success (a disk that just filled up) shows
        // in the completeness check after the loop.
        offset += chunk;
        progress_.Advance(chunk);
        run_.CountWritten(chunkWritten);
        loop.Succeeded();
        continue;
      }
      offset += chunkWritten;
      progress_.Advance(chunkWritten);
      run_.CountWritten(chunkWritten);
      if (loop.Failed(error))
        log_.Format("Nicht zu schreiben (Fehler %u) nach %u Bytes: %s", error, static_cast<unsigned>(written),
                    target.c_str());
      const std::string reason = SystemText(error);
      const std::string text = FormatText(
          "Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s\nFalls die Datei geöffnet ist, bitte schließen",
          target.c_str(), reason.c_str());
      progress_.Flush();
      if (loop.AskRetry(text)) continue;
      if (ContainsMarker(target, "\\BIN\\")) {
        AbortWith("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s\nInstallation unvollständig!",
                  target.c_str(), reason.c_str());
      }
      break;
    }
    return written;
  }

  void RenameStaged() {
    held_.reset();
    RenameIntoPlace(mainStaged_, paths_.mainStaging, paths_.mainExe);
    RenameIntoPlace(secondStaged_, paths_.secondStaging, paths_.secondExe);
  }

  // An executable is only replaced by a staging file this pass wrote
  // completely; without one the installed program stays as it is.
  void RenameIntoPlace(bool staged, const std::string& staging, const std::string& exe) {
    if (!staged) return;
    // After Cancel the old program stays, and the rename below fails on it.
    if (const OldState old = old_.Look(exe).state; old == OldState::Plain || old == OldState::Other)
      SetAside(exe, false);
    if (const Error error = sys_.files.Move(staging, exe); error != platform::kErrorSuccess) {
      log_.Format("Nicht umzubenennen (Fehler %u): %s -> %s", error, staging.c_str(), exe.c_str());
      AbortWith("Keine Berechtigung die Datei %s zu umzubennen\n", staging.c_str());
    }
    log_.Format("Umbenannt: %s -> %s", staging.c_str(), exe.c_str());
  }

  const UpdateDialogState& dlg_;
  const RunOptions& options_;
  RunState& run_;
  Platform& sys_;
  const PayloadContainer& payload_;
  RunLog& log_;
  PassReport& report_;
  ProgressBar progress_;
  InstallPaths paths_;
  std::unique_ptr<platform::File> held_;  // the main executable, open since the in-use check
  OldTargets old_;
  std::set<std::string> createdFolders_;  // upper-cased, made by this run
  Journal journal_;
  std::map<std::string, std::uint32_t> slots_;  // upper-cased target -> its backup slot
  bool journalWritten_ = false;  // from the journal on disk to the done mark: a failure undoes the run
  PlainFolders folders_;  // every folder the run works in, held until it ends
  std::unique_ptr<Safekeeping> keeper_;  // the journal and the backups, once the installation is found
  bool mainStaged_ = false;
  bool secondStaged_ = false;
  std::map<std::string, std::size_t> moveIndex_;  // upper-cased target -> its move ahead of the copy
  std::unique_ptr<AsideMover> mover_;  // last: stopped before anything it moves for goes
};

}  // namespace

InstallPaths RunInstallPass(const UpdateDialogState& dlg, const RunOptions& options, RunState& run, Platform& sys,
                            const PayloadContainer& payload, RunLog& log, PassReport& report) {
  InstallPass pass(dlg, options, run, sys, payload, log, report);
  try {
    return pass.Run();
  } catch (...) {
    pass.UndoAfterFailure();
    throw;
  }
}
