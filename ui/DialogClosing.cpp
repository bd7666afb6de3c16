#include "ui/DialogClosing.h"

bool CloseOnCancel(UpdateDialogState& state, RunState& run, platform::Modules& modules) {
  if (!run.RequestUserClose()) return false;
  // Before the worker has finished, the library may still be in use by it;
  // the process end releases it then.
  if (run.WorkerDone() && state.m_hProcessLib != 0) {
    modules.Free(state.m_hProcessLib);
    state.m_hProcessLib = 0;
  }
  return true;
}
