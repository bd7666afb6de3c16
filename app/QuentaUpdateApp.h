#pragma once
// The Updater's application object.
#include "dialog/Application.h"

class CQuentaUpdateApp : public dialog::Application {
 public:
  // Builds the update dialog, evaluates the "CHECKADMIN" switch, runs the
  // dialog modally and returns false, so the program ends when it closes.
  bool InitInstance() override;
};
