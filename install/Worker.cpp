#include "install/Worker.h"

#include "install/InstallPass.h"
#include "ui/ErrorReport.h"

namespace {

// The post-copy actions of a full, catalogue or CAD update will run here,
// between the pass and the end of the run.
void RunPostCopyActions(UpdateDialogState&, platform::Platform&) {}

// The one way a successful run ends: the flag first, so the dialog sees it
// set when it handles the close.
void EndSuccessfulRun(UpdateDialogState& dlg, platform::Platform& sys) {
  dlg.m_bWorkerDone = 1;
  sys.ui.postClose();
}

}  // namespace

int RunWorker(UpdateDialogState& dlg, platform::Platform& sys, const PayloadContainer& payload) {
  try {
    RunInstallPass(dlg, sys, payload);
    RunPostCopyActions(dlg, sys);
    EndSuccessfulRun(dlg, sys);
    return 0;
  } catch (const WorkerExit& exit) {
    return exit.exitCode;
  }
}
