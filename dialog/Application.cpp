#include "dialog/Application.h"

#include <commctrl.h>

namespace dialog {

namespace {
Application* g_application = nullptr;
DWORD g_uiThreadId = 0;
}  // namespace

Application::Application() { g_application = this; }

Application::~Application() {
  if (g_application == this) g_application = nullptr;
}

Application* Application::Current() { return g_application; }

bool Application::OnUserInterfaceThread() { return ::GetCurrentThreadId() == g_uiThreadId; }

int Application::Run(RegisterControlClasses registerControls) {
  g_uiThreadId = ::GetCurrentThreadId();
  // The progress bar's window class lives in the common controls library.
  registerControls(ICC_PROGRESS_CLASS);
  if (g_application == nullptr) return 1;
  try {
    // The start routine's result only says whether a message loop should
    // follow; there is none, so the process ends here either way.
    g_application->InitInstance();
    return g_application->ExitInstance();
  } catch (...) {
    return 1;
  }
}

}  // namespace dialog
