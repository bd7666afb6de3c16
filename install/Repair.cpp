/*
 * Decides from the journal what an earlier run left behind: nothing, a journal refused with its
 * reason logged, one cut short before any change, one of a finished update whose backups go, or
 * one of an interrupted update that is undone. Each case maps to one RepairOutcome.
 */
#include "install/Repair.h"

#include "install/Journal.h"
#include "install/Rollback.h"

RepairOutcome RepairInterruptedRun(platform::Platform& sys, const std::string& installDir, RunLog& log,
                                   const std::function<void()>& beforeBox) {
  const JournalRead found = ReadJournal(sys, installDir);
  switch (found.outcome) {
    case JournalRead::Outcome::None: return RepairOutcome::NothingFound;
    case JournalRead::Outcome::Refused:
      log.Format("Journal %s nicht verwendet: %s", JournalPath(installDir).c_str(), found.reason.c_str());
      return RepairOutcome::Refused;
    case JournalRead::Outcome::Read: break;
  }
  const Journal& journal = found.journal;
  if (!journal.complete) {
    // The first change comes only after the whole journal is on the disk.
    log.Write("Unvollständiges Journal gefunden: es wurde noch nichts verändert, es wird entfernt");
    sys.files.Delete(JournalPath(installDir));
    // The backup folder named in the partial journal is removed along with it; the removal's
    // result is not checked.
    sys.files.RemoveFolder(installDir + journal.backupFolder);
    return RepairOutcome::CutShort;
  }
  if (journal.done) {
    log.Write("Journal eines vollständigen Updates gefunden: die Sicherungen werden entfernt");
    DiscardBackups(sys, installDir, journal, log);
    return RepairOutcome::Finished;
  }
  log.Format("Journal eines unterbrochenen Updates gefunden (%u Schritte): die bisherige Version wird "
             "wiederhergestellt",
             static_cast<unsigned>(journal.steps.size()));
  // Incomplete when any step could not be undone; the journal then stays for the next run to try
  // again.
  return UndoJournal(sys, installDir, journal, log, beforeBox) ? RepairOutcome::Restored : RepairOutcome::Incomplete;
}
