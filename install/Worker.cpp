#include "install/Worker.h"

#include "core/ErrorReport.h"
#include "core/InstallDir.h"
#include "install/InstallPass.h"
#include "install/PostCopy.h"
#include "payload/NameTests.h"

namespace {

// The worker's one look at the registry: the App Paths entry must still
// name the folder the start-up found. Anything else is the start-up's
// finding of no installation, with its box and code; a registry call that
// fails says so in the log only. No file is touched before the wait.
void ConfirmInstallation(const UpdateDialogState& dlg, platform::Platform& sys, RunLog& log, bool& notInstalled) {
  const InstallDirRead read = ReadInstallDir(sys, kInstallDirBufferSize);
  if (read.failedCall)
    log.Format("Registry: %s für HKLM\\%s fehlgeschlagen, Fehler %u", read.failedCall, kAppPathsKey,
               static_cast<unsigned>(read.error));
  if (read.installDir && UpperCased(*read.installDir) == UpperCased(dlg.m_strInstallDir)) return;
  log.Format("Keine Installation mehr: HKLM\\%s nennt %s, gefunden war %s", kAppPathsKey,
             read.installDir ? read.installDir->c_str() : "nichts", dlg.m_strInstallDir.c_str());
  notInstalled = true;
  EndWorker(sys, -1, {kNoInstallationText, Failure::Box::Application, platform::BoxPurpose::Refusal});
}

AfterCopyOutcome RunJob(const UpdateDialogState& dlg, const RunOptions& options, RunState& run, platform::Platform& sys,
                const OpenedPayload& payload, RunLog& log, PassReport& report, bool& notInstalled) {
  if (payload.Refused()) AbortWorker(sys, "%s", payload.refusal.c_str());
  ConfirmInstallation(dlg, sys, log, notInstalled);
  const InstallPaths paths = RunInstallPass(dlg, options, run, sys, payload.container, log, report);
  report.finished = true;
  log.Format("Kopie beendet: %s", EntriesText(run.tally.Read()).c_str());
  return RunPostCopyActions(dlg, options, sys, payload.container, paths.mainExe, log);
}

}  // namespace

WorkerOutcome WorkerOutcomeOf(const PassReport& report, const CopyTally::Figures& copy, bool failed,
                              AfterCopyOutcome afterCopy, bool notInstalled) {
  WorkerOutcome outcome;
  outcome.notInstalled = notInstalled;
  outcome.programsRunning = report.programsRunning;
  outcome.linkRefused = report.linkRefused;
  outcome.undoIncomplete = copy.undo == CopyTally::Undo::Incomplete;
  outcome.failed = failed;
  outcome.changing = report.changing;
  outcome.passedOver = copy.passedOver;
  outcome.afterCopy = afterCopy;
  return outcome;
}

void FinishWorker(RunState& run, platform::Platform& sys, const WorkerOutcome& outcome) {
  if (run.FinishWorker(outcome)) sys.ui.PostClose();
}

int RunWorker(const UpdateDialogState& dlg, const RunOptions& options, RunState& run, platform::Platform& sys,
              const OpenedPayload& payload, RunLog& log) {
  PassReport report;
  int exitCode = 0;
  AfterCopyOutcome afterCopy = AfterCopyOutcome::Done;
  bool notInstalled = false;
  try {
    afterCopy = RunJob(dlg, options, run, sys, payload, log, report, notInstalled);
  } catch (const WorkerExit& exit) {
    exitCode = exit.exitCode;
  } catch (...) {
    // Out of memory or the like: the run still ends, so the dialog never
    // waits for ever.
    exitCode = -1;
  }
  // A copy that began and did not go through says so with the same figures.
  if (report.changing && !report.finished) log.Format("Kopie abgebrochen: %s", EntriesText(run.tally.Read()).c_str());
  FinishWorker(run, sys, WorkerOutcomeOf(report, run.tally.Read(), exitCode != 0, afterCopy, notInstalled));
  return exitCode;
}
