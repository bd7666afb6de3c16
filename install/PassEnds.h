#pragma once
// How the installation pass ends on a failure, for each of its parts: the
// error box with the progress bar brought up to date first, then the
// worker's failure end (AbortWorker); a link below the installation folder
// is refused with its own record in the pass's report.
#include <string>

#include "core/RunLog.h"
#include "install/InstallPass.h"
#include "install/Progress.h"
#include "platform/Platform.h"
#include "undo/PlainFolders.h"

class PassEnds {
 public:
  // All four outlive this object.
  PassEnds(platform::Platform& sys, RunLog& log, PassReport& report, ProgressBar& progress)
      : sys_(sys), log_(log), report_(report), progress_(progress) {}

  // The error box with the formatted text, then AbortWorker.
  [[noreturn]] void Abort(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // A link below the installation folder would carry the run's changes
  // elsewhere: logged and refused. Before the first change the report
  // records it (its own exit code); met once the copy began, the undo puts
  // everything back and the run ends as any failed copy.
  [[noreturn]] void RefuseLink(const std::string& refusal);

  // A file that could not be opened for the look fails on its own at its
  // use; only a link or second name ends the run here.
  void CheckPlain(const LinkCheck& check);

  // A folder that is there but cannot be opened as itself cannot be held:
  // the run ends as any failure to write does. One that is not there passes.
  void HoldPlain(const LinkCheck& check, const std::string& folder);

  PassReport& Report() { return report_; }

 private:
  platform::Platform& sys_;
  RunLog& log_;
  PassReport& report_;
  ProgressBar& progress_;
};
