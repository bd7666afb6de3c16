#include "undo/Repair.h"

#include "undo/Journal.h"
#include "undo/PlainFolders.h"
#include "undo/Rollback.h"
#include "undo/Safekeeping.h"

RepairOutcome RepairInterruptedRun(platform::Platform& sys, const std::string& installDir, RunLog& log,
                                   const std::function<void()>& beforeBox,
                                   const std::function<bool()>& beforeUndo) {
  PlainFolders folders(sys.files, LinksAllowedByAdministrator(sys));
  Safekeeping keeper(sys, installDir, folders, log);
  const JournalRead found = keeper.Read();
  switch (found.outcome) {
    case JournalRead::Outcome::None:
      // Killed after the backup folder was made, before the journal was.
      keeper.RemoveEmptyBackupFolders();
      return RepairOutcome::NothingFound;
    case JournalRead::Outcome::Refused:
      log.Format("Journal %s nicht verwendet: %s", keeper.JournalPath().c_str(), found.reason.c_str());
      return RepairOutcome::Refused;
    case JournalRead::Outcome::Read: break;
  }
  const Journal& journal = found.journal;
  if (!journal.complete) {
    // The first change comes only after the whole journal is on the disk.
    log.Write("Unvollständiges Journal gefunden: es wurde noch nichts verändert, es wird entfernt");
    keeper.Discard(journal);
    if (journal.backupFolder.empty()) keeper.RemoveEmptyBackupFolders();
    return RepairOutcome::CutShort;
  }
  if (journal.done) {
    // A run killed before it flushed its done line leaves the line to this
    // start: on the disk before a backup goes, or a power cut meanwhile
    // leaves a journal to undo without them.
    if (const platform::Error error = keeper.FlushJournal(); error != platform::kErrorSuccess) {
      log.Format("Journal eines vollständigen Updates nicht zu sichern (Fehler %u): es bleibt",
                 static_cast<unsigned>(error));
      return RepairOutcome::Refused;
    }
    log.Write("Journal eines vollständigen Updates gefunden: die Sicherungen werden entfernt");
    keeper.Discard(journal);
    return RepairOutcome::Finished;
  }
  // A program started meanwhile would hold the files the undo puts back.
  // Still running after the wait, it keeps what it holds: asking about
  // each file would not free it, and the journal stays for the rest.
  const bool programsEnded = !beforeUndo || beforeUndo();
  log.Format("Journal eines unterbrochenen Updates gefunden (%u Schritte): die bisherige Version wird "
             "wiederhergestellt",
             static_cast<unsigned>(journal.steps.size()));
  if (UndoJournal(sys, keeper, folders, installDir, journal, log, beforeBox,
                  programsEnded ? HeldFiles::Prompt : HeldFiles::LeaveThem))
    return RepairOutcome::Restored;
  return programsEnded ? RepairOutcome::Incomplete : RepairOutcome::Waiting;
}
