// recorder.exe
//
// Plays a program the Updater starts (the runtime package installer, the
// main program, an installed CAD program): the runner puts it into the
// payload or the prefix under that program's name. Started, it writes its
// command line as it got it to C:\robot\<own file name>.txt and ends with
// exit code 0. versioned-recorder.exe is the same program with a version
// resource (VersionedRecorder.rc).
#include "CommandLineRecord.h"

int main() { return RecordCommandLine() ? 0 : 1; }
