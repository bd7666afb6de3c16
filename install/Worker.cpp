#include "install/Worker.h"

#include "core/ErrorReport.h"
#include "install/InstallPass.h"
#include "install/PostCopy.h"

namespace {

void RunJob(const UpdateDialogState& dlg, RunState& run, platform::Platform& sys, const OpenedPayload& payload) {
  if (payload.Refused()) {
    FormatErrorText("%s", payload.refusal.c_str());
    AbortWorker(sys);
  }
  const InstallPaths paths = RunInstallPass(dlg, run, sys, payload.container);
  RunPostCopyActions(dlg, sys, payload.container, paths.mainExe);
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
