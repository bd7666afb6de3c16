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
    log.Write("Journal eines vollständigen Updates gefunden: die Sicherungen werden entfernt");
    keeper.Discard(journal);
    return RepairOutcome::Finished;
  }
  // A program started meanwhile would hold the files the undo puts back.
  if (beforeUndo && !beforeUndo()) {
    log.Write("Journal eines unterbrochenen Updates gefunden: Programme laufen noch, es bleibt");
    return RepairOutcome::Waiting;
  }
  log.Format("Journal eines unterbrochenen Updates gefunden (%u Schritte): die bisherige Version wird "
             "wiederhergestellt",
             static_cast<unsigned>(journal.steps.size()));
  return UndoJournal(sys, keeper, folders, installDir, journal, log, beforeBox) ? RepairOutcome::Restored
                                                                                 : RepairOutcome::Incomplete;
}
