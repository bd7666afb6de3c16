#pragma once
// The process exit codes of the Updater, the same in a silent and an
// interactive run, and the one place a run's code follows from what
// happened. The numbers are documented for deployment tools (the table
// kUpdaterExitCodes in payload/UpdatePlan.h, from which the help box, the
// packer's plan and the documents come): never change or reuse one. Codes
// above 9 follow Windows Installer's numbers, so software-distribution tools
// treat them as they treat an installer's.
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
  kLinkInInstallation = 1625,   // a link below the installation folder; nothing of the update written (ERROR_INSTALL_PACKAGE_REJECTED)
  kBadCommandLine = 1639,       // the command line is not understood (ERROR_INVALID_COMMAND_LINE)
  kDeltaBaseMismatch = 1642,    // a delta update's base does not match the installation (ERROR_PATCH_TARGET_NOT_FOUND)
  kRestartRequired = 3010,      // updated; the runtime package asks for a restart (ERROR_SUCCESS_REBOOT_REQUIRED)
};

inline int ProcessExitCode(ExitCode code) { return static_cast<int>(code); }

// Every code above, once: each has its row in the table (checked where the
// texts are taken from it), and the table has no row beyond them.
inline constexpr ExitCode kExitCodes[] = {
    ExitCode::kUpdated,         ExitCode::kRefused,          ExitCode::kIncomplete,
    ExitCode::kEntriesSkipped,  ExitCode::kProgramsRunning,  ExitCode::kNoAdminRights,
    ExitCode::kWindowsTooOld,   ExitCode::kCancelled,        ExitCode::kUndoIncomplete,
    ExitCode::kStepAfterCopyFailed, ExitCode::kNoInstallation, ExitCode::kAlreadyRunning,
    ExitCode::kLinkInInstallation, ExitCode::kBadCommandLine,  ExitCode::kDeltaBaseMismatch, ExitCode::kRestartRequired,
};

// True when `code` is one of the codes of the table (what another Updater,
// such as the one restarted under other credentials, may end with).
bool IsExitCode(std::uint32_t code);

// The German words of the log's last line for `code` ("aktualisiert" ...),
// from the table; "?" for a code the table lacks.
const char* ExitCodeText(ExitCode code);

// How the steps after the copy went.
enum class AfterCopyOutcome : std::uint8_t {
  Done,            // every step succeeded (or there was none)
  RestartPending,  // done, and the runtime package asks for a restart
  StepFailed,      // a step failed; the files stay updated
};

// What the worker's run did, as the worker reports it; the code follows
// from it in ExitCodeFor.
struct WorkerOutcome {
  bool programsRunning = false;  // Kalmtor or Ostrel still ran when the wait gave up
  bool linkRefused = false;      // a link below the installation folder refused the update before any change
  bool notInstalled = false;     // the installation the start-up found is gone before any change
  bool undoIncomplete = false;   // an undo could not finish
  bool failed = false;           // a failure ended the worker
  bool changing = false;         // ... while (or after) it changed the installation
  std::uint32_t passedOver = 0;  // entries passed over after a Cancel
  AfterCopyOutcome afterCopy = AfterCopyOutcome::Done;

  // The update's files are in place and its steps went through (a pending
  // restart included): what the detection value records.
  bool Installed() const {
    return !programsRunning && !linkRefused && !notInstalled && !undoIncomplete && !failed && passedOver == 0 &&
           afterCopy != AfterCopyOutcome::StepFailed;
  }
};

// Whether the detection value was written after an installed update.
enum class DetectionWrite : std::uint8_t { NotDue, Written, Failed };

// The run's code from the worker's outcome: a product program still
// running first, then a link or a gone installation (each the start-up's
// code for the same finding), then an undo that could not finish, then a failure (the
// previous version is back once anything changed, else nothing was
// written), then entries passed over, then the steps after the copy; an
// installed update whose detection value could not be written is no success.
ExitCode ExitCodeFor(const WorkerOutcome& outcome, DetectionWrite detection = DetectionWrite::NotDue);
