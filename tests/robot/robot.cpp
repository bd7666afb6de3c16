// The UI robot: drives the Updater's windows from a script and writes a
// transcript of what they showed, for end-to-end tests under Wine.
//
//   robot.exe <script> <transcript> [program]
//
// Script: one command a line; blank lines and lines starting with # are
// skipped. Texts are quoted and escaped as in the transcript (TextCodec.h).
// Times are in milliseconds (default 10000).
//   start [arguments]            start <program> with the rest of the line as its arguments
//   attach <name> [ms]           wait for a process named <name> (as "QuentaUpdate.exe") that
//                                someone else starts, and drive it as if started here
//   wait-window "<text>" [ms]    wait for a visible top-level window of the program whose
//                                caption starts with <text>; it becomes the current window
//   wait-text "<text>" [ms]      the same for a window with a control whose text contains <text>
//   record [icons]               write the current window's facts; with "icons" also
//                                whether each icon static shows an icon
//   click <id>                   post BM_CLICK to control <id> of the current window
//   command <id>                 post WM_COMMAND <id> to the current window
//   type <id> "<text>"           set the text of edit control <id> (WM_SETTEXT)
//   chars "<text>"               send each character of <text> as WM_CHAR to the control with
//                                the keyboard focus, as typed keys arrive there ("\x08" is
//                                backspace); each is handled before the next is sent
//   read <id>                    write the facts of control <id> of the current window, as record does
//   focus                        write the facts of the control with the keyboard focus
//                                ("focus none" when no control of the current window has it)
//   wait-focus <id> [ms]         wait until control <id> of the current window has the focus
//                                (each wait also lets the window finish the message it is handling)
//   wait-progress <id> <percent> [ms]
//                                wait until progress bar <id> of the current window is visible
//                                and stands at <percent> of its range or more
//   pause-others                 suspend every thread of the program but the current window's,
//                                so a picture can be taken in the middle of the worker's run
//   resume-others                resume the threads pause-others suspended
//   close                        post WM_CLOSE to the current window
//   close-box                    post WM_SYSCOMMAND SC_CLOSE (the caption's close box)
//   key escape|enter|tab         post the key to the current window's focus
//   wait-exit [ms]               wait until the program has ended; writes "exit <code>"
//   kill                         end the program at once (TerminateProcess), as a power loss
//                                or a deployment tool's time-out would; writes "killed"
//   watch-exit [ms]              the same, looking for the program's visible top-level windows
//                                every 10 ms meanwhile: writes "window <caption>" once for each
//                                window seen (a silent run must show none), then "exit <code>"
//   start-beside [arguments]     start a second instance of <program>, not driven, beside the first
//   wait-beside [ms]             wait until that instance has ended; writes "beside exit <code>"
//   launch <path> [arguments]    start another program (its Windows path, without blanks), not
//                                driven and not waited for, e.g. a stand-in after a kill; writes
//                                "launched <command line>"; one still running when the robot
//                                ends is terminated
//   sleep <ms>
//   signal <path>                write the current window's screen rectangle to <path>
//   wait-file <path> [ms]        wait until <path> exists (a path with blanks in double quotes)
//   wait-size <path> <bytes> [ms]
//                                wait until the file <path> holds <bytes> bytes or more (a copy
//                                under way, to stop the program in its middle)
//   touch <path>                 create the empty file <path> (a flag for a program beside)
// A step that fails or times out writes "FAIL line <n>: <reason>" and ends the
// robot with exit code 1; a program still running then is terminated, so no
// run can hang. Exit code 0: every step done.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Robot.h"

namespace {

int RunScript(const char* scriptPath, const char* transcriptPath, const char* program) {
  std::ifstream script(scriptPath, std::ios::binary);
  if (!script) {
    std::fprintf(stderr, "robot: cannot read %s\n", scriptPath);
    return 2;
  }
  std::ofstream transcript(transcriptPath, std::ios::binary | std::ios::trunc);
  if (!transcript) {
    std::fprintf(stderr, "robot: cannot write %s\n", transcriptPath);
    return 2;
  }
  robot::Robot robot(program != nullptr ? program : "", transcript);
  std::string line;
  for (int number = 1; std::getline(script, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    std::string error;
    if (!robot.Step(line.substr(first), error)) {
      const std::string failure = "FAIL line " + std::to_string(number) + ": " + error;
      robot.Write(failure);
      std::fprintf(stderr, "robot: %s\n", failure.c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: robot.exe <script> <transcript> [program]\n");
    return 2;
  }
  try {
    return RunScript(argv[1], argv[2], argc == 4 ? argv[3] : nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "robot: %s\n", e.what());
    return 2;
  }
}
