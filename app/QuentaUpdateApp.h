#pragma once
// The Updater's application object.
#include "dialog/Application.h"

class CQuentaUpdateApp : public dialog::Application {
 public:
  // Reads the switches, starts the log, builds the update dialog (hidden in
  // a silent run), evaluates the "CHECKADMIN" switch, runs the dialog
  // modally, writes the log's last line and returns false, so the program
  // ends when it closes.
  bool InitInstance() override;
  // The run's exit code (core/ExitCode.h).
  int ExitInstance() override { return m_nExitCode; }

 private:
  int m_nExitCode = 0;
};
