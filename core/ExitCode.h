#pragma once
// The process exit codes of the Updater, the same in a silent and an
// interactive run. The numbers are documented for deployment tools
// (README.md, docs/deployment.md, the packer's plan): never change or reuse
// one. Codes above 7 follow Windows Installer's numbers where it has one, so
// software-distribution tools treat them as they treat an installer's.
#include <cstdint>

enum class ExitCode : std::uint16_t {
  kUpdated = 0,           // the update is installed and every step after the copy succeeded
  kRefused = 1,           // refused before anything was written (paths, space, payload)
  kIncomplete = 2,        // ended during the copy: the previous version is back
  kEntriesSkipped = 3,    // finished, but entries were passed over after a Cancel
  kProgramsRunning = 4,   // product programs still ran after the wait: nothing written
  kNoAdminRights = 5,     // administrator rights missing (silent run)
  kWindowsTooOld = 6,     // Windows older than Vista
  kCancelled = 7,         // cancelled by the user: the warning, the login, a close during the wait
  kUndoIncomplete = 8,    // an undo could not finish: the journal stays, the next start finishes it
  kStepAfterCopyFailed = 9,     // the files are updated, a step after the copy failed
  kNoInstallation = 1605,       // no installed product found (ERROR_UNKNOWN_PRODUCT)
  kAlreadyRunning = 1618,       // another Updater is running (ERROR_INSTALL_ALREADY_RUNNING)
  kLinkInInstallation = 1625,   // a link below the installation folder; nothing changed (ERROR_INSTALL_PACKAGE_REJECTED)
  kBadCommandLine = 1639,       // a silent run's command line is not understood (ERROR_INVALID_COMMAND_LINE)
  kDeltaBaseMismatch = 1642,    // a delta update's base does not match the installation (ERROR_PATCH_TARGET_NOT_FOUND)
  kRestartRequired = 3010,      // updated; the runtime package asks for a restart (ERROR_SUCCESS_REBOOT_REQUIRED)
};

inline int ProcessExitCode(ExitCode code) { return static_cast<int>(code); }

// True when `code` is one of the codes above (what another Updater, such as
// the one restarted under other credentials, may end with).
bool IsExitCode(std::uint32_t code);

// The German words of the log's last line for `code` ("aktualisiert" ...).
const char* ExitCodeText(ExitCode code);
