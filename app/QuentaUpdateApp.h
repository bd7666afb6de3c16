#pragma once
// The Updater's application object.
#include <memory>

#include "core/PayloadCheck.h"
#include "dialog/Application.h"
#include "payload/OpenedPayload.h"

class CQuentaUpdateApp : public dialog::Application {
 public:
  // Reads the switches, starts the log, builds the update dialog (hidden in
  // a silent run), evaluates the "CHECKADMIN" switch, runs the dialog
  // modally, writes the log's last line and returns false, so the program
  // ends when it closes.
  bool InitInstance() override;
  // Stops the payload's read-back if it still runs; the run's exit code
  // (core/ExitCode.h).
  int ExitInstance() override;

  // Opens the payload in the program's own image and starts its read-back
  // on a thread of its own, unless the command line asks for help. Called by
  // the entry point before the system libraries are loaded, so the read-back
  // runs while they load; it needs none of them.
  void StartReadBack();

  // False for a silent run, which makes no window and so needs no control
  // classes; known once StartReadBack has read the switches.
  bool MakesWindows() const { return m_bMakesWindows; }

 private:
  int m_nExitCode = 0;
  bool m_bMakesWindows = true;
  std::unique_ptr<OpenedPayload> m_pPayload;
  std::unique_ptr<PayloadCheck> m_pCheck;  // reads m_pPayload
};

// The one application object, constructed before the entry point runs.
extern CQuentaUpdateApp theApp;
