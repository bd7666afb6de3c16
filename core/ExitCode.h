#pragma once
// The process exit codes of the Updater, the same in a silent and an
// interactive run. The numbers are documented for deployment tools
// (README.md, docs/deployment.md): never change or reuse one.
#include <cstdint>

enum class ExitCode : std::uint16_t {
  kUpdated = 0,           // the update is installed
  kRefused = 1,           // refused before anything was written (no installation, paths, space, payload)
  kIncomplete = 2,        // ended during the copy: the previous version is back
  kEntriesSkipped = 3,    // finished, but entries were passed over after a Cancel
  kProgramsRunning = 4,   // product programs still ran after the wait: nothing written
  kNoAdminRights = 5,     // administrator rights missing (silent run)
  kWindowsTooOld = 6,     // Windows older than Vista
  kCancelled = 7,         // cancelled by the user: the warning, the login, a close during the wait
  kUndoIncomplete = 8,    // an undo could not finish: the journal stays, the next start finishes it
  kDeltaBaseMismatch = 1642,  // a delta update's base does not match the installation: nothing written
};

inline int ProcessExitCode(ExitCode code) { return static_cast<int>(code); }

// The German words of the log's last line for `code` ("aktualisiert" ...).
const char* ExitCodeText(ExitCode code);
