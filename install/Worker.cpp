#include "install/Worker.h"

#include "core/ErrorReport.h"
#include "install/InstallPass.h"
#include "install/PostCopy.h"

namespace {

ExitCode RunJob(const UpdateDialogState& dlg, const RunOptions& options, RunState& run, platform::Platform& sys,
                const OpenedPayload& payload, RunLog& log, PassReport& report) {
  if (payload.Refused()) AbortWorker(sys, "%s", payload.refusal.c_str());
  const InstallPaths paths = RunInstallPass(dlg, options, run, sys, payload.container, log, report);
  report.finished = true;
  log.Format("Kopie beendet: %s", EntriesText(run.tally.Read()).c_str());
  return RunPostCopyActions(dlg, options, sys, payload.container, paths.mainExe, log);
}

}  // namespace

ExitCode WorkerExitCode(const PassReport& report, const CopyTally::Figures& copy, bool failed, ExitCode afterCopy) {
  if (report.programsRunning) return ExitCode::kProgramsRunning;
  if (report.linkRefused) return ExitCode::kLinkInInstallation;
  if (copy.undo == CopyTally::Undo::Incomplete) return ExitCode::kUndoIncomplete;
  if (failed) return report.changing ? ExitCode::kIncomplete : ExitCode::kRefused;
  return copy.passedOver > 0 ? ExitCode::kEntriesSkipped : afterCopy;
}

void FinishWorker(RunState& run, platform::Platform& sys, ExitCode code) {
  if (run.FinishWorker(code)) sys.ui.PostClose();
}

int RunWorker(const UpdateDialogState& dlg, const RunOptions& options, RunState& run, platform::Platform& sys,
              const OpenedPayload& payload, RunLog& log) {
  PassReport report;
  int exitCode = 0;
  ExitCode afterCopy = ExitCode::kUpdated;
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
  FinishWorker(run, sys, WorkerExitCode(report, run.tally.Read(), exitCode != 0, afterCopy));
  return exitCode;
}
