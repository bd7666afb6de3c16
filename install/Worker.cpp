#include "install/Worker.h"

#include "core/ErrorReport.h"
#include "install/InstallPass.h"

namespace {

// The post-copy actions of a full, catalogue or CAD update will run here,
// between the pass and the end of the run.
void RunPostCopyActions(const UpdateDialogState&, platform::Platform&) {}

void RunJob(const UpdateDialogState& dlg, RunState& run, platform::Platform& sys, const OpenedPayload& payload) {
  if (payload.Refused()) {
    FormatErrorText("%s", payload.refusal.c_str());
    AbortWorker(sys);
  }
  RunInstallPass(dlg, run, sys, payload.container);
  RunPostCopyActions(dlg, sys);
}

}  // namespace

void FinishWorker(RunState& run, platform::Platform& sys) {
  if (run.FinishWorker()) sys.ui.postClose();
}

int RunWorker(const UpdateDialogState& dlg, RunState& run, platform::Platform& sys, const OpenedPayload& payload) {
  int exitCode = 0;
  try {
    RunJob(dlg, run, sys, payload);
  } catch (const WorkerExit& exit) {
    exitCode = exit.exitCode;
  } catch (...) {
    // Out of memory or the like: the run still ends, so the dialog never
    // waits for ever.
    exitCode = -1;
  }
  FinishWorker(run, sys);
  return exitCode;
}
