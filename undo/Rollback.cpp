/*
 * Undoes a journal from the journal alone, newest step first, through a short-lived Undo that
 * UndoJournal builds and runs once. Run has the keeper vouch for the backup folder, then hands
 * each step to the handler for its kind. Each handler first holds the folders down to its path
 * through PlainFolders, and file changes go through Retry, which prompts or tries once as
 * HeldFiles says.
 */
#include "undo/Rollback.h"

#include "core/PathParts.h"
#include "core/RetryPrompt.h"
#include "core/TextFormat.h"
#include "undo/CadDatabases.h"

using platform::Error;
using platform::Platform;

namespace {

bool IsMissing(Error error) { return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound; }

class Undo {
 public:
  Undo(Platform& sys, Safekeeping& keeper, PlainFolders& folders, const std::string& installDir,
       const Journal& journal, RunLog& log, const std::function<void()>& beforeBox, HeldFiles held)
      : sys_(sys), keeper_(keeper), folders_(folders), dir_(installDir), journal_(journal), log_(log),
        beforeBox_(beforeBox), held_(held) {}

  bool Run() {
    // A backup folder the keeper does not accept is never used: nothing is undone and the journal
    // is kept.
    if (const std::string why = keeper_.CheckBackupFolder(journal_); !why.empty()) {
      log_.Format("Sicherungen nicht verwendet: %s; das Journal bleibt", why.c_str());
      return false;
    }
    bool complete = true;
    // Going in reverse undoes a folder only after the files planned into it. A failed step does
    // not stop the rest, so as much as possible goes back in this pass.
    for (auto step = journal_.steps.rbegin(); step != journal_.steps.rend(); ++step)
      if (!UndoStep(*step)) complete = false;
    if (!complete) {
      log_.Write("Wiederherstellung unvollständig, das Journal bleibt");
      return false;
    }
    // Every backup is back: only the empty folder and the journal are left.
    return keeper_.Discard(journal_);
  }

 private:
  // The folder of `path` is reached through no link; one not there holds nothing.
  bool PlainFolderOf(const std::string& path, bool& missing) {
    // Holds each folder from the installation folder down to the path's folder, so none can be
    // renamed and swapped for a link before the change below it.
    const LinkCheck check = folders_.HoldDown(dir_, FolderOf(path));
    missing = IsMissing(check.error);
    if (!check.Passed() && !missing)
      log_.Format("Nicht rückgängig zu machen: %s", check.refusal.empty() ? path.c_str() : check.refusal.c_str());
    return check.Passed() || missing;
  }

  bool UndoStep(const JournalStep& step) {
    switch (step.kind) {
      case JournalStep::Kind::NewFolder: return RemoveNewFolder(dir_ + step.path);
      case JournalStep::Kind::NewFile: return RemoveNewFile(dir_ + step.path);
      case JournalStep::Kind::OldFile: return PutBack(step);
      case JournalStep::Kind::CadBackup: return RestoreCadDatabases(step);
    }
    return true;
  }

  bool Retry(const std::string& path, const std::function<Error()>& attempt) {
    // A single attempt without a prompt; a failure is logged and the step counts as not undone.
    if (held_ == HeldFiles::LeaveThem) {
      const Error error = attempt();
      if (error != platform::kErrorSuccess)
        log_.Format("Nicht wiederherzustellen (Fehler %u), bleibt für den nächsten Start: %s",
                    static_cast<unsigned>(error), path.c_str());
      return error == platform::kErrorSuccess;
    }
    return RetryWithPrompt(sys_, log_, path, "Nicht wiederherzustellen", attempt,
                           FormatText("Die Datei %s konnte nicht wiederhergestellt werden\n"
                                      "Falls die Datei geöffnet ist, bitte schließen.",
                                      path.c_str()),
                           beforeBox_);
  }

  // A folder someone else filled meanwhile stays.
  bool RemoveNewFolder(const std::string& folder) {
    bool missing = false;
    if (!PlainFolderOf(folder, missing)) return false;
    if (missing) return true;
    // Going in reverse, the files inside this folder were undone earlier, and their walk held this
    // folder without delete sharing; it must be let go before RemoveFolder can take it.
    folders_.Release(folder);
    sys_.files.RemoveFolder(folder);
    return true;
  }

  // Deleting a link removes the link, never what it points at.
  bool RemoveNewFile(const std::string& path) {
    bool missing = false;
    if (!PlainFolderOf(path, missing)) return false;
    if (missing) return true;
    return Retry(path, [this, &path] {
      const Error error = sys_.files.Delete(path);
      return IsMissing(error) ? platform::kErrorSuccess : error;
    });
  }

  // A backup that is not there was never made: the file was not moved and
  // is the old one.
  bool PutBack(const JournalStep& step) {
    const std::string target = dir_ + step.path;
    bool missing = false;
    if (!PlainFolderOf(target, missing)) return false;
    bool putBack = false;
    // putBack tells a real restore from a missing backup. Both make the attempt succeed, but only
    // a restore is logged: a step whose file was never moved aside returns file-not-found, counts
    // as back and logs nothing.
    const bool back = Retry(target, [this, &step, &putBack] {
      const Error error = keeper_.PutBack(journal_, step.slot, step.path, step.attributes);
      putBack = error == platform::kErrorSuccess;
      return error == platform::kErrorFileNotFound ? platform::kErrorSuccess : error;
    });
    if (back && putBack) log_.Format("Wiederhergestellt: %s", target.c_str());
    return back;
  }

  bool RestoreCadDatabases(const JournalStep& step) {
    // The data folder comes from the step's CAD version; the step's path and main backup name the
    // databases the shared routine renames back.
    CadDatabases databases{CadDataFolder(sys_, step.cadVersion), step.path, step.mainBackup};
    return PutCadDatabasesBack(sys_, folders_, databases, log_);
  }

  Platform& sys_;
  Safekeeping& keeper_;
  PlainFolders& folders_;
  // References only: the Undo lives within one UndoJournal call, so each argument outlives it.
  const std::string& dir_;
  const Journal& journal_;
  RunLog& log_;
  const std::function<void()>& beforeBox_;
  const HeldFiles held_;
};

}  // namespace

bool UndoJournal(Platform& sys, Safekeeping& keeper, PlainFolders& folders, const std::string& installDir,
                 const Journal& journal, RunLog& log, const std::function<void()>& beforeBox, HeldFiles held) {
  return Undo(sys, keeper, folders, installDir, journal, log, beforeBox, held).Run();
}
