/*
 * Runs the update dialog's worker on a thread of its own. StartWorkerThread boxes copies of the
 * inputs, together with the shared run and log, and hands the box to the thread. WorkerThreadMain
 * builds the Win32 interface and platform over the dialog handle, wraps them in the run's seam,
 * and returns RunWorker's result as the thread's exit code.
 */
#include "install/win32/WorkerThread.h"

#include <process.h>

#include "core/RunPlatform.h"
#include "install/Worker.h"
#include "platform/win32/Win32Platform.h"
#include "platform/win32/Win32UserInterface.h"

namespace {

// Everything the thread needs, owned by the thread.
struct WorkerStart {
  UpdateDialogState state;
  RunOptions options;
  std::shared_ptr<RunState> run;
  std::shared_ptr<RunLog> log;
  HWND dialog;
  OpenedPayload payload;
};

unsigned __stdcall WorkerThreadMain(void* parameter) {
  // Takes over the box that StartWorkerThread released, so it is deleted when the thread function
  // returns.
  const std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(parameter));
  platform::Win32UserInterface ui(start->dialog);
  platform::Win32Platform sys(ui);
  RunPlatform seam(sys.platform, *start->log, start->options, *start->run);
  return static_cast<unsigned>(
      RunWorker(start->state, start->options, *start->run, seam.platform, start->payload, *start->log));
}

}  // namespace

bool StartWorkerThread(const UpdateDialogState& state, const RunOptions& options, std::shared_ptr<RunState> run,
                       std::shared_ptr<RunLog> log, HWND dialog, const OpenedPayload& payload) {
  auto start =
      std::make_unique<WorkerStart>(WorkerStart{state, options, std::move(run), std::move(log), dialog, payload});
  const std::uintptr_t thread = ::_beginthreadex(nullptr, 0, WorkerThreadMain, start.get(), 0, nullptr);
  // Until release, `start` still owns the box, so a failed start frees it here.
  if (thread == 0) return false;
  start.release();  // the thread owns it now
  ::CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}
