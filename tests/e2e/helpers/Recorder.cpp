// recorder.exe
//
// Plays a program the Updater starts (the runtime package installer, the
// main program, an installed CAD program): the runner puts it into the
// payload or the prefix under that program's name. Started, it writes its
// command line as it got it to C:\robot\<own file name>.txt and ends with
// exit code 0, or with the number in the environment variable
// QUENTA_RECORDER_EXIT_CODE (a case's `environment`), such as 3010 for a
// runtime package that asks for a restart. versioned-recorder.exe is the
// same program with a version resource (VersionedRecorder.rc).
#include <cstdlib>

#include "CommandLineRecord.h"

int main() {
  if (!RecordCommandLine()) return 1;
  const char* code = std::getenv("QUENTA_RECORDER_EXIT_CODE");
  return code ? std::atoi(code) : 0;
}
