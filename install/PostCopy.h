#pragma once
// What the worker does after a successful copy pass: the companion CAD
// installation for a CAD payload, nothing when the installation carries the
// catalogue marker, else the runtime package, the success message and the
// start of the main program. A silent run installs the package without its
// window and starts no program: nobody is there to use it.
#include <cstdint>
#include <optional>
#include <string>

#include "core/RunOptions.h"
#include "core/UpdateDialogState.h"
#include "payload/PayloadContainer.h"
#include "platform/Platform.h"

// The runtime package installer is asked for its exit code this often.
inline constexpr std::uint32_t kRuntimePollMs = 1000;

// Runs the post-copy actions and returns; the worker's end of run follows.
// `payload` names the CAD setup program, `mainExe` is the main executable the
// pass put in place; `options` tell a silent run. Every failure is shown and
// the actions go on, except an invalid CAD version, which throws
// WorkerExit{-1} after its message.
void RunPostCopyActions(const UpdateDialogState& dlg, const RunOptions& options, platform::Platform& sys,
                        const PayloadContainer& payload, const std::string& mainExe);

// Runs "vcredist_x86.exe" from the installation directory with " /passive
// /norestart" (a silent run: " /quiet /norestart") and waits until it has
// ended, asking for its exit code once a second. A start that fails is
// shown with its error code; an exit-code query that fails ends the wait.
// Returns at once when the installation directory cannot be found (the
// lookup has shown its message).
void InstallRuntimePackage(platform::Platform& sys, const RunOptions& options);

// Starts the main program with an empty command line and does not wait for
// it; a start that fails is shown.
void StartMainProgram(platform::Platform& sys, const std::string& mainExe);

