#pragma once
// What the worker does after a successful copy pass: the companion CAD
// installation for a CAD payload, nothing when the installation carries the
// catalogue marker, else the runtime package, the success message and the
// start of the main program. A silent run installs the package without its
// window and starts no program: nobody is there to use it.
#include <cstdint>
#include <optional>
#include <string>

#include "core/ExitCode.h"
#include "core/RunLog.h"
#include "core/RunOptions.h"
#include "core/UpdateDialogState.h"
#include "payload/PayloadContainer.h"
#include "platform/Platform.h"

// The runtime package installer is asked for its exit code this often.
inline constexpr std::uint32_t kRuntimePollMs = 1000;

// Runs the post-copy actions and returns how they went: Done,
// RestartPending when the runtime package asks for a restart, or
// StepFailed when a step failed (the files stay updated); the
// worker's end of run follows. `payload` names the CAD setup program and the
// runtime package, `mainExe` is the main executable the pass put in place;
// `options` tell a silent run, and what it leaves out goes to `log`. Every
// failure is shown and the actions go on, except an invalid CAD version,
// which ends the worker with its message (EndWorker, -1).
AfterCopyOutcome RunPostCopyActions(const UpdateDialogState& dlg, const RunOptions& options, platform::Platform& sys,
                            const PayloadContainer& payload, const std::string& mainExe, RunLog& log);

// The index of the payload's top-level "vcredist_x86.exe" (any letter
// case); none when this payload carries no runtime package.
std::optional<std::uint32_t> RuntimePackageEntry(const PayloadContainer& payload);

// Runs the payload's "vcredist_x86.exe" with " /passive /norestart" (a
// silent run: " /quiet /norestart") and waits until it has ended, asking for
// its exit code once a second. Runs nothing and returns Done when the
// payload carries no runtime package: a file of that name in the folder is
// not the Updater's to start. The package is started from a copy written
// afresh from the payload into a folder only administrators can write
// (StagedProgram), never from the installation folder; a copy that differs
// from the payload is not started and is shown as a failed start with code
// 0x17 (data error). Returns Done for the package's 0 or 1638 (a newer
// one is there), RestartPending for 3010 or 1641, StepFailed
// for any other code, a copy or start that fails (shown with its error
// code) and an exit-code query that fails (it ends the wait).
AfterCopyOutcome InstallRuntimePackage(platform::Platform& sys, const RunOptions& options, const PayloadContainer& payload);

// Starts the main program with an empty command line as the signed-in
// desktop user, not with the Updater's rights, and does not wait for it.
// Where there is no desktop user to start it as, an elevated run leaves it
// out and says so in `log` (StartAsSignedInUser). A start that fails is shown.
void StartMainProgram(platform::Platform& sys, const std::string& mainExe, RunLog& log);
