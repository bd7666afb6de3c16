/*
 * Checks at compile time that the exit-code list and the updater table match. It reads texts from
 * that table, and it maps a worker's outcome to exactly one code by testing its findings in a
 * fixed order of precedence.
 */
#include "core/ExitCode.h"

#include <iterator>

#include "payload/UpdatePlan.h"

namespace {

constexpr bool HasRow(ExitCode code) {
  for (const UpdaterExitCode& row : kUpdaterExitCodes)
    if (row.code == static_cast<int>(code)) return true;
  return false;
}

constexpr bool EveryCodeHasItsRow() {
  for (const ExitCode code : kExitCodes)
    if (!HasRow(code)) return false;
  // Every code must find a row and the two arrays must be equally long, so a code without a row,
  // or a row without a code, stops the build.
  return std::size(kExitCodes) == std::size(kUpdaterExitCodes);
}
static_assert(EveryCodeHasItsRow(), "every exit code has one row in kUpdaterExitCodes, and no row is left over");

}  // namespace

bool IsExitCode(std::uint32_t code) { return FindUpdaterExitCode(code) != nullptr; }

const char* ExitCodeText(ExitCode code) {
  const UpdaterExitCode* row = FindUpdaterExitCode(static_cast<std::uint32_t>(code));
  return row ? row->ended : "?";
}

ExitCode ExitCodeFor(const WorkerOutcome& outcome, DetectionWrite detection) {
  if (outcome.programsRunning) return ExitCode::kProgramsRunning;
  if (outcome.linkRefused) return ExitCode::kLinkInInstallation;
  if (outcome.notInstalled) return ExitCode::kNoInstallation;
  if (outcome.undoIncomplete) return ExitCode::kUndoIncomplete;
  // Example: failed with changing false gives kRefused (1), and with changing true kIncomplete
  // (2); passed-over entries are only tested after this.
  if (outcome.failed) return outcome.changing ? ExitCode::kIncomplete : ExitCode::kRefused;
  if (outcome.passedOver > 0) return ExitCode::kEntriesSkipped;
  // An update with a pending restart whose detection value failed to write yields
  // kStepAfterCopyFailed (9), not kRestartRequired (3010).
  if (outcome.afterCopy == AfterCopyOutcome::StepFailed || detection == DetectionWrite::Failed)
    return ExitCode::kStepAfterCopyFailed;
  return outcome.afterCopy == AfterCopyOutcome::RestartPending ? ExitCode::kRestartRequired : ExitCode::kUpdated;
}
