#include "install/InstallPass.h"

#include <cstdarg>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/ProcessDetection.h"
#include "core/TextFormat.h"
#include "install/DeltaChecks.h"
#include "install/FileOps.h"
#include "install/InstallPaths.h"
#include "install/NewFileFlusher.h"
#include "install/PassChecks.h"
#include "install/PassEnds.h"
#include "install/PatchedEntry.h"
#include "install/Preflight.h"
#include "install/Progress.h"
#include "install/StagedRename.h"
#include "install/TargetFiles.h"
#include "payload/NameTests.h"
#include "undo/OldTargets.h"
#include "undo/PlainFolders.h"
#include "undo/RunJournal.h"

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
        ends_(sys, log, report, progress_),
        old_(sys.files),
        folders_(sys.files, LinksAllowedByAdministrator(sys)),
        files_(sys, log, run, progress_, folders_, ends_),
        heldBases_(dlg.m_pHeldBases),
        checkedResults_(dlg.m_pCheckedResults) {}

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
    held_ = CheckMainNotInUse(ends_, sys_, log_, dlg_, paths_.mainExe);
    BeginJournal();
    StartMovingAside();
    // A patch entry counts the bytes of its result.
    progress_.Start(static_cast<std::uint32_t>(payload_.ResultTotal()));
    report_.changing = true;
    flusher_ = std::make_unique<NewFileFlusher>(sys_.files);
    CopyEntries();
    // Before any backup goes: a file still open would keep its name.
    ReleaseHeldBases();
    journal_->StopMoving();
    const std::uint32_t flushStartMs = sys_.system.TickCount();
    SettleFlushes();
    log_.Format("Neue Dateien auf dem Datenträger, %u ms",
                static_cast<unsigned>(sys_.system.TickCount() - flushStartMs));
    progress_.Flush();
    if (dlg_.IsFullUpdate()) RenameStaged();
    FinishJournal();
    return paths_;
  }

  // After a failure (shown already) or anything unexpected, once the
  // journal exists: everything this run changed is undone, and the user
  // learns whether the previous version is back.
  void UndoAfterFailure() {
    // Nothing may move while the undo puts files back, nor a new file be held.
    flusher_.reset();
    ReleaseHeldBases();
    if (!journal_) return;
    journal_->StopMoving();
    if (!journal_->Written()) return;
    held_.reset();
    progress_.Flush();
    journal_->UndoAfterFailure(run_.tally, [this] { progress_.Flush(); });
  }

 private:
  // The error box with the progress bar brought up to date, then the
  // worker's failure end (PassEnds).
  [[noreturn]] void AbortWith(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(format, args);
    va_end(args);
    ends_.Abort("%s", text.c_str());
  }

  void RemoveReporting(const std::string& path) {
    RemoveFileOrReport(sys_, path, [this] { progress_.Flush(); });
  }

  std::string SystemText(Error error) { return GetSystemErrorText(sys_, error); }

  void LocateInstallation() {
    paths_ = MakeInstallPaths(dlg_.m_strInstallDir);
    journal_ = std::make_unique<RunJournal>(sys_, paths_.installDir, folders_, old_, log_);
  }

  // Refuses the whole update before anything is opened or written.
  void CheckBeforeWriting() {
    const std::string refusal = ::CheckBeforeWriting(sys_, paths_, payload_);
    if (refusal.empty()) return;
    AbortWith("%s", refusal.c_str());
  }

  // Written and flushed once before the first change: every target with
  // what was there, and the folders the run may have to create. Nothing is
  // changed when it cannot be written.
  void BeginJournal() {
    const std::uint32_t startMs = sys_.system.TickCount();
    journal_->Plan(dlg_.m_astrCreatedFolders, PlannedTargets(paths_, payload_, dlg_.IsFullUpdate()));
    CheckForLinks(ends_, folders_, old_, paths_, dlg_.m_astrCreatedFolders, journal_->Steps(), payload_,
                  heldBases_.get());
    Error error = platform::kErrorSuccess;
    switch (journal_->Begin(error)) {
      case RunJournal::BeginFailure::None: break;
      case RunJournal::BeginFailure::BackupFolder:
        AbortWith("Keine Erlaubnis das Verzeichnis\n%s\nanzulegen! Fehlernummer: %d\nInstallation wird abgebrochen!",
                  (paths_.installDir + kBackupFolderName).c_str(), static_cast<int>(error));
      case RunJournal::BeginFailure::Journal:
        AbortWith("Die Datei %s konnte nicht erzeugt werden\nFehlerart: %s", journal_->JournalPath().c_str(),
                  SystemText(error).c_str());
    }
    log_.Format("Journal geschrieben: %u Schritte, %u ms", static_cast<unsigned>(journal_->Steps().size()),
                static_cast<unsigned>(sys_.system.TickCount() - startMs));
  }

  // The rename stage is over: the journal says so before the first backup
  // goes, so an interruption from here on keeps the new version.
  void FinishJournal() {
    if (const Error error = journal_->Finish(); error != platform::kErrorSuccess)
      AbortWith("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s", journal_->JournalPath().c_str(),
                SystemText(error).c_str());
  }

  // The old files the copy replaces as it writes entries in order, each
  // once, go to their backup slots ahead of it (AsideMover). Read-only files,
  // the executables and their staging files stay with the copy.
  void StartMovingAside() {
    std::vector<std::string> targets;
    for (const PayloadEntry entry : payload_) {
      const std::string target = TargetPath(paths_, entry.name);
      if (ClassifyTarget(target) == EntryAction::Ordinary && old_.Look(target).state == OldState::Plain)
        targets.push_back(target);
    }
    journal_->StartMovingAside(targets);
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
    return journal_->WhereOldLies(base);
  }

  // Moves the old file at `target` into its backup slot, with the retry
  // prompt while another program holds it. After Cancel the old file is
  // copied there instead, so the new one may still be written over it; true
  // when the old file is safe in its slot.
  bool SetAside(const std::string& target, bool copyOnCancel = true) {
    // Copied aside, the old file stays to be written over, which a held
    // base's handle would refuse; its patch then reads the copy.
    if (heldBases_) heldBases_->Release(target);
    const RunJournal::Aside aside = journal_->SetAside(target, copyOnCancel, [this] { progress_.Flush(); });
    if (!aside.refusal.empty()) ends_.RefuseLink(aside.refusal);
    return aside.safe;
  }

  // The copy has read every base: their handles go before the backups do.
  void ReleaseHeldBases() {
    if (heldBases_) heldBases_->ReleaseAll();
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

  // The executables go to their staging files in one write each; they are
  // renamed into place only after every entry has been written.
  void WriteStaged(const PayloadEntry& entry, const std::string& staging) {
    const std::uint32_t startMs = sys_.system.TickCount();
    const OldState old = old_.Look(staging).state;
    if (old_.Written(staging)) {
      // The pass's own staging file from an earlier entry.
      SettleFlushes();
      files_.MakeCheckedWritable(staging);
      RemoveReporting(staging);
    } else if (old == OldState::Plain || old == OldState::Other) {
      files_.MakeCheckedWritable(staging);
      if (!SetAside(staging)) {
        AbortWith("Die Datei %s konnte nicht erzeugt werden\nFehlerart: %s", staging.c_str(),
                  SystemText(platform::kErrorSharingViolation).c_str());
      }
    }
    old_.MarkWritten(staging);
    if (const EntryDelta delta = payload_.Delta(entry.index); delta.patch) {
      // The installed program stays where it is until the rename stage.
      const std::string base = !delta.baseName.empty() ? PatchBaseTarget(paths_, entry.name, delta)
                               : staging == paths_.mainStaging ? paths_.mainExe
                                                               : paths_.secondExe;
      const std::string installed = WhereBaseLies(base);
      WritePatched(entry, delta, base, installed, staging, startMs);
      return;
    }
    platform::OpenResult created = files_.CreateForWriting(staging);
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
    FlushWritten(std::move(created.file), staging, written);
    LogWritten(staging, written, startMs);
  }

  // A patch entry of a delta update: the patch applied to the installed file
  // `base`, which lies at `old` now, its result checked (in memory, or a
  // large one under a temporary name) before it is given the name `path`.
  // Only a result that matches its recorded CRC32C gets the name; anything
  // else ends the pass and the journal puts the old files back. A base the
  // start-up's check still holds is read through that handle, wherever it
  // lies. Another base read where it lies (not from its backup slot) is in
  // a folder users may write: it is checked as the pass checks its files and
  // held through the read, so no link can take its name in between. A small
  // result the start-up made and checked from its base is written as it is.
  void WritePatched(const PayloadEntry& entry, const EntryDelta& delta, const std::string& base,
                    const std::string& old, const std::string& path, std::uint32_t startMs) {
    platform::File* const held = heldBases_ ? heldBases_->Find(base) : nullptr;
    std::unique_ptr<platform::File> heldOld;
    if (held == nullptr && old == base) ends_.CheckPlain(folders_.CheckFile(old, &heldOld));
    const std::optional<std::vector<std::uint8_t>> checked =
        checkedResults_ ? checkedResults_->Take(entry.index) : std::nullopt;
    const PatchedEntryOutcome outcome = WritePatchedEntry(
        sys_.files, old, entry, delta, path,
        [this](std::uint32_t n) {
          progress_.Advance(n);
          run_.CountWritten(n);
        },
        [this, &path] { return files_.CreateForWriting(path); },
        [this](std::unique_ptr<platform::File> file, const std::string& named) {
          CheckFlushed(file ? flusher_->Hand(std::move(file), named) : flusher_->HandByName(named));
        },
        held, checked ? &*checked : nullptr);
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

  // Each new file reaches the disk before the done mark: the mark lets the
  // backups go, so after it a power cut must find the new data. The flusher
  // closes the file; a failed flush fails the run as a failed write does.
  void FlushWritten(std::unique_ptr<platform::File> file, const std::string& path, std::uint32_t bytes) {
    CheckFlushed(flusher_->Hand(std::move(file), path, bytes));
  }

  void CheckFlushed(const NewFileFlusher::Failure& failure) {
    if (failure.error != platform::kErrorSuccess)
      AbortWith("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s", failure.path.c_str(),
                SystemText(failure.error).c_str());
  }

  // Every file handed to the flusher is flushed and closed: before the
  // rename stage and the done mark, and before a file of this run is deleted.
  void SettleFlushes() { CheckFlushed(flusher_->Wait()); }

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
      SettleFlushes();
      files_.RemoveOldFile(target, paths_.installDir, createdFolders_);
      return true;
    }
    switch (old_.Look(target).state) {
      case OldState::Missing: return true;
      case OldState::FolderMissing: {
        const std::string folder = FolderOf(target);
        if (createdFolders_.insert(UpperCased(folder)).second) ends_.CheckPlain(folders_.CreateDown(paths_.installDir, folder));
        return true;
      }
      case OldState::Folder:
        // Deleting fails on a folder: the retry prompt, then the creation fails.
        files_.RemoveOldFile(target, paths_.installDir, createdFolders_);
        return true;
      case OldState::Other:
        if (!files_.MakeCheckedWritable(target))
          AbortWith("Keine Berechtigung die Datei %s zu ersetzen, da schreibgeschützt!\n", target.c_str());
        return SetAside(target);
      case OldState::Plain: return journal_->MovedAhead(target) || SetAside(target);
    }
    return true;
  }

  void PassOver(const std::string& target) {
    const std::string text =
        FormatText("Keine Berechtigung die Datei %s zu erzeugen!\nInstallation unvollständig!", target.c_str());
    if (ContainsMarker(target, "\\BIN\\")) AbortWith("%s", text.c_str());
    // Outside the program folders a missing file is passed over.
    journal_->PutBackPassedOver(target);
    run_.tally.CountPassedOver();
    progress_.Flush();
    ShowError(sys_, "%s", text.c_str());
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
        const std::string base = PatchBaseTarget(paths_, entry.name, delta);
        WritePatched(entry, delta, base, WhereBaseLies(base), target, startMs);
        return;
      }
      // The old file is in its backup slot now (or, after a Cancel, copied
      // there); a patch of base size 0 reads none.
      const std::string old = journal_->BackupOf(target);
      if (old.empty() && delta.baseSize != 0)
        AbortWith("Die Datei %s fehlt, das Update setzt sie voraus!", target.c_str());
      WritePatched(entry, delta, target, old, target, startMs);
      return;
    }
    platform::OpenResult created = files_.CreateForWriting(target);
    if (!created.file) {
      log_.Format("Nicht zu erzeugen (Fehler %u): %s", created.error, target.c_str());
      PassOver(target);
      return;
    }
    const std::uint32_t written = files_.WriteChunks(*created.file, entry, target);
    if (written != entry.size) {
      AbortWith("Die Datei %s konnte nicht kompelett geschrieben werden\n %d != %d", target.c_str(),
                static_cast<int>(entry.size), static_cast<int>(written));
    }
    FlushWritten(std::move(created.file), target, written);
    LogWritten(target, written, startMs);
  }

  void RenameStaged() {
    held_.reset();
    const StagedRename rename{sys_.files, old_, log_, ends_, [this](const std::string& exe) { SetAside(exe, false); }};
    if (mainStaged_) rename.IntoPlace(paths_.mainStaging, paths_.mainExe);
    if (secondStaged_) rename.IntoPlace(paths_.secondStaging, paths_.secondExe);
  }

  const UpdateDialogState& dlg_;
  const RunOptions& options_;
  RunState& run_;
  Platform& sys_;
  const PayloadContainer& payload_;
  RunLog& log_;
  PassReport& report_;
  ProgressBar progress_;
  PassEnds ends_;
  InstallPaths paths_;
  std::unique_ptr<platform::File> held_;  // the main executable, open since the in-use check
  OldTargets old_;
  std::set<std::string> createdFolders_;  // upper-cased, made by this run
  PlainFolders folders_;  // every folder the run works in, held until it ends
  TargetFiles files_;
  bool mainStaged_ = false;
  bool secondStaged_ = false;
  std::unique_ptr<NewFileFlusher> flusher_;  // holds the new files it has yet to flush and close
  // The bases the start-up's check read, still open (null when none).
  std::shared_ptr<KeptFiles> heldBases_;
  std::shared_ptr<CheckedResults> checkedResults_;
  // The journal and its backups, once the installation is found; last:
  // its mover stops before anything it moves for goes.
  std::unique_ptr<RunJournal> journal_;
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
