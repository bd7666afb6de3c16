#pragma once
// The application object: one static instance per program, whose start
// routine the program's entry point runs.
#include <windows.h>

namespace dialog {

class Dialog;

class Application {
 public:
  // Registers this object as the program's one application object.
  Application();
  virtual ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The start routine. Returns false when the program should end at once.
  virtual bool InitInstance() = 0;

  // Called once the start routine has returned: the process exit code.
  virtual int ExitInstance() { return 0; }

  // The registered application object; null before its construction.
  static Application* Current();

  // Registers common control classes (ICC_* flags) from the common controls
  // library, loaded as the program loads its libraries; the result is not
  // examined (a dialog without its classes fails to open).
  using RegisterControlClasses = bool (*)(DWORD classes);

  // Called by the entry point: records the user-interface thread, registers
  // the common control classes the dialogs use, runs InitInstance. Returns
  // the process exit code, ExitInstance's. An exception escaping either ends
  // it with exit code 1.
  static int Run(RegisterControlClasses registerControls);

  // The window that owns application message boxes shown on the
  // user-interface thread; null when none is registered.
  void SetMainWindow(Dialog* window) { m_pMainWnd = window; }
  Dialog* MainWindow() const { return m_pMainWnd; }

  // True when called on the thread that runs the start routine.
  static bool OnUserInterfaceThread();

 private:
  Dialog* m_pMainWnd = nullptr;
};

}  // namespace dialog
