#include "install/Worker.h"

#include "core/ErrorReport.h"
#include "install/InstallPass.h"
#include "install/PostCopy.h"

namespace {

ExitCode RunJob(const UpdateDialogState& dlg, const RunOptions& options, RunState& run, platform::Platform& sys,
                const OpenedPayload& payload, RunLog& log, PassReport& report) {
  if (payload.Refused()) AbortWorker(sys, "%s", payload.refusal.c_str());
  const InstallPaths paths = RunInstallPass(dlg, options, run, sys, payload.container, log, report);
  log.Format("Kopie beendet: %u geschrieben, %u nicht geschrieben, %u übersprungen",
             static_cast<unsigned>(report.written), static_cast<unsigned>(report.passedOver),
             static_cast<unsigned>(report.skipped));
  return RunPostCopyActions(dlg, options, sys, payload.container, paths.mainExe, log);
}

}  // namespace

ExitCode WorkerExitCode(const PassReport& report, bool failed, ExitCode afterCopy) {
  if (report.programsRunning) return ExitCode::kProgramsRunning;
  if (report.undo == PassReport::Undo::Incomplete) return ExitCode::kUndoIncomplete;
  if (failed) return report.changing ? ExitCode::kIncomplete : ExitCode::kRefused;
  return report.passedOver > 0 ? ExitCode::kEntriesSkipped : afterCopy;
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
  FinishWorker(run, sys, WorkerExitCode(report, exitCode != 0, afterCopy));
  return exitCode;
}
