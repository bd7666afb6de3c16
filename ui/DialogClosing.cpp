#include "ui/DialogClosing.h"

bool MayCloseDialog(const UpdateDialogState& state) {
  return state.m_bWorkerDone != 0 || state.m_bCopying.load() == 0;
}

bool CloseOnCancel(UpdateDialogState& state, platform::Modules& modules) {
  if (!MayCloseDialog(state)) return false;
  // Before the worker has finished, the library may still be in use by it;
  // the process end releases it then.
  if (state.m_bWorkerDone != 0 && state.m_hProcessLib != 0) {
    modules.freeLibrary(state.m_hProcessLib);
    state.m_hProcessLib = 0;
  }
  return true;
}
