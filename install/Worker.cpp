#include "install/Worker.h"

#include "core/ErrorReport.h"
#include "install/InstallPass.h"
#include "install/PostCopy.h"

namespace {

AfterCopyOutcome RunJob(const UpdateDialogState& dlg, const RunOptions& options, RunState& run, platform::Platform& sys,
                const OpenedPayload& payload, RunLog& log, PassReport& report) {
  if (payload.Refused()) AbortWorker(sys, "%s", payload.refusal.c_str());
  const InstallPaths paths = RunInstallPass(dlg, options, run, sys, payload.container, log, report);
  report.finished = true;
  log.Format("Kopie beendet: %s", EntriesText(run.tally.Read()).c_str());
  return RunPostCopyActions(dlg, options, sys, payload.container, paths.mainExe, log);
}

}  // namespace

WorkerOutcome WorkerOutcomeOf(const PassReport& report, const CopyTally::Figures& copy, bool failed,
                              AfterCopyOutcome afterCopy) {
  WorkerOutcome outcome;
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
  try {
    afterCopy = RunJob(dlg, options, run, sys, payload, log, report);
  } catch (const WorkerExit& exit) {
    exitCode = exit.exitCode;
  } catch (...) {
    // Out of memory or the like: the run still ends, so the dialog never
    // waits for ever.
    exitCode = -1;
  }
  // A copy that began and did not go through says so with the same figures.
  if (report.changing && !report.finished) log.Format("Kopie abgebrochen: %s", EntriesText(run.tally.Read()).c_str());
  FinishWorker(run, sys, WorkerOutcomeOf(report, run.tally.Read(), exitCode != 0, afterCopy));
  return exitCode;
}
