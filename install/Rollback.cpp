/*
 * Takes an installation back to the state its journal records, or clears the backups of an update
 * that finished. Undo walks the journal's steps from last to first, sends each kind to its handler
 * and lets every file change retry through the prompt, with beforeBox before each box. The backup
 * folder and the journal go only when every step succeeded, so a partial undo leaves the journal
 * for a later run. DiscardBackups deletes only the OldFile steps' backups, then the folder and the
 * journal.
 */
#include "install/Rollback.h"

#include "core/TextFormat.h"
#include "install/CadInstall.h"
#include "install/RetryPrompt.h"

using platform::Error;
using platform::Platform;

namespace {

// Both not-found codes count: the file gone, or a folder on its path gone.
bool IsMissing(Error error) { return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound; }

// A removal that finds nothing has nothing to do.
Error RemoveIfThere(Platform& sys, const std::string& path) {
  const Error error = sys.files.Delete(path);
  return IsMissing(error) ? platform::kErrorSuccess : error;
}

class Undo {
 public:
  Undo(Platform& sys, const std::string& installDir, const Journal& journal, RunLog& log,
       const std::function<void()>& beforeBox)
      : sys_(sys), dir_(installDir), journal_(journal), log_(log), beforeBox_(beforeBox) {}

  bool Run() {
    bool complete = true;
    // Last step first: files the run put into a folder it made are removed before that folder's
    // NewFolder step tries to remove it. A failed step does not stop the walk; the remaining steps
    // are still undone.
    for (auto step = journal_.steps.rbegin(); step != journal_.steps.rend(); ++step)
      if (!UndoStep(*step)) complete = false;
    if (!complete) {
      log_.Write("Wiederherstellung unvollständig, das Journal bleibt");
      return false;
    }
    sys_.files.RemoveFolder(dir_ + journal_.backupFolder);
    // The journal is removed last; one that cannot be removed makes the undo count as incomplete.
    if (const Error error = RemoveIfThere(sys_, JournalPath(dir_)); error != platform::kErrorSuccess) {
      log_.Format("Journal nicht zu löschen (Fehler %u)", static_cast<unsigned>(error));
      return false;
    }
    return true;
  }

 private:
  bool UndoStep(const JournalStep& step) {
    switch (step.kind) {
      case JournalStep::Kind::NewFolder:
        // A folder someone else filled meanwhile stays.
        sys_.files.RemoveFolder(dir_ + step.path);
        return true;
      case JournalStep::Kind::NewFile: return RemoveNewFile(dir_ + step.path);
      case JournalStep::Kind::OldFile: return PutBack(step);
      case JournalStep::Kind::CadBackup: return RestoreCadDatabases(step);
    }
    return true;
  }

  bool Retry(const std::string& path, const std::function<Error()>& attempt) {
    return RetryWithPrompt(sys_, log_, path, "Nicht wiederherzustellen", attempt,
                           FormatText("Die Datei %s konnte nicht wiederhergestellt werden\n"
                                      "Falls die Datei geöffnet ist, bitte schließen.",
                                      path.c_str()),
                           beforeBox_);
  }

  bool RemoveNewFile(const std::string& path) {
    // A file already gone counts as removed, so no prompt appears for it.
    return Retry(path, [this, &path] { return RemoveIfThere(sys_, path); });
  }

  // The pass clears a read-only attribute before it moves the file aside.
  void RestoreReadOnly(const std::string& target, std::uint32_t before) {
    std::uint32_t attributes = 0;
    // Only a file that was read-only gets the attribute back, and then with its whole earlier set:
    // before ReadOnly|Archive and now Archive sets ReadOnly|Archive.
    if ((before & platform::kAttributeReadOnly) == 0) return;
    if (sys_.files.GetAttributes(target, attributes) != platform::kErrorSuccess) return;
    if ((attributes & platform::kAttributeReadOnly) == 0) sys_.files.SetAttributes(target, before);
  }

  // A backup that is not there was never made: the file was not moved and
  // is the old one.
  bool PutBack(const JournalStep& step) {
    const std::string target = dir_ + step.path;
    const std::string backup = BackupPath(dir_, journal_, step.slot);
    std::uint32_t attributes = 0;
    if (sys_.files.GetAttributes(backup, attributes) != platform::kErrorSuccess) {
      RestoreReadOnly(target, step.attributes);
      return true;
    }
    // Deleting the new file and moving the backup in form one attempt, so a retry repeats both.
    const bool back = Retry(target, [this, &target, &backup] {
      if (const Error error = RemoveIfThere(sys_, target); error != platform::kErrorSuccess) return error;
      return sys_.files.Move(backup, target);
    });
    if (!back) return false;
    RestoreReadOnly(target, step.attributes);
    log_.Format("Wiederhergestellt: %s", target.c_str());
    return true;
  }

  // The run itself copies the backups back and keeps them; here only
  // a database whose real name is missing is copied back.
  bool RestoreCadDatabases(const JournalStep& step) {
    const std::string dataFolder = CadDataFolder(sys_, step.cadVersion);
    const bool user = RestoreDatabase(dataFolder + "\\Database\\" + step.path, dataFolder + "\\Database\\user.sqlite");
    const bool main = RestoreDatabase(dataFolder + "\\" + step.mainBackup, dataFolder + "\\DB_main.sqlite");
    return user && main;
  }

  bool RestoreDatabase(const std::string& backup, const std::string& database) {
    std::uint32_t attributes = 0;
    // A database present under its real name, or any error other than not found, leaves it as it
    // is.
    if (!IsMissing(sys_.files.GetAttributes(database, attributes))) return true;
    // No readable backup means nothing to copy; the step still counts as done.
    if (sys_.files.GetAttributes(backup, attributes) != platform::kErrorSuccess) return true;
    const bool copied = Retry(database, [this, &backup, &database] { return sys_.files.Copy(backup, database); });
    if (copied) log_.Format("Datenbank zurückkopiert: %s -> %s", backup.c_str(), database.c_str());
    return copied;
  }

  // References to the caller's arguments: an Undo lives only within UndoJournal's call.
  Platform& sys_;
  const std::string& dir_;
  const Journal& journal_;
  RunLog& log_;
  const std::function<void()>& beforeBox_;
};

}  // namespace

bool UndoJournal(Platform& sys, const std::string& installDir, const Journal& journal, RunLog& log,
                 const std::function<void()>& beforeBox) {
  return Undo(sys, installDir, journal, log, beforeBox).Run();
}

bool DiscardBackups(Platform& sys, const std::string& installDir, const Journal& journal, RunLog& log) {
  bool all = true;
  for (const JournalStep& step : journal.steps) {
    // Only OldFile steps have a backup slot.
    if (step.kind != JournalStep::Kind::OldFile) continue;
    const std::string backup = BackupPath(installDir, journal, step.slot);
    if (const Error error = RemoveIfThere(sys, backup); error != platform::kErrorSuccess) {
      log.Format("Sicherung nicht zu löschen (Fehler %u): %s", static_cast<unsigned>(error), backup.c_str());
      all = false;
    }
  }
  // Any backup left keeps the folder and the journal, so a later run can try the discard again.
  if (!all) return false;
  sys.files.RemoveFolder(installDir + journal.backupFolder);
  return RemoveIfThere(sys, JournalPath(installDir)) == platform::kErrorSuccess;
}
