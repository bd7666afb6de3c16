#pragma once
// Installing the companion CAD product Vireplan (major version 3 or 4) from a
// setup program the copy pass wrote into the installation directory: version
// gate, optional question, database backup, silent setup, first start,
// database restore, removal of the setup program.
#include <cstdint>
#include <string>

#include "core/ExitCode.h"
#include "core/RunLog.h"
#include "core/RunOptions.h"
#include "core/UpdateDialogState.h"
#include "payload/PayloadContainer.h"
#include "platform/Platform.h"

// The oldest main program Vireplan works with: 18.17.
inline constexpr std::uint32_t kMinMainVersionMS = 0x00120011;

// Deleting the setup program is tried this often, this far apart, before
// the failure is shown: the setup may still hold its own file for a moment.
inline constexpr int kSetupDeleteTries = 50;
inline constexpr std::uint32_t kSetupDeletePauseMs = 100;

// Runs the whole installation for the setup program, payload entry
// `setupIndex`, which the copy pass wrote into the installation directory:
// the setup is started from a copy written afresh from the payload into a
// folder only administrators can write (StagedProgram), never from the
// installation folder, and one that differs from the payload is not started;
// the copy in the installation folder is removed at the end. The first start
// of the installed program runs as the signed-in desktop user
// (StartAsSignedInUser); without one it is left out and `log` says so.
// Every failure is shown in its own message and the installation
// goes on or stops as the message says; an m_nCadVersion other than 3 or 4
// ends the worker with its message (EndWorker, -1).
// The two moves of the databases to their backup names are in the journal
// from before the first until after the restore, so a run killed between
// them is put right by the next start. A silent run leaves the first start
// of the installed program to the user (nobody is there to close it) and
// says so in `log`; `options` tell a silent run. A silent run replaces an installed Vireplan only with
// /CADREPLACE or when the Updater's whole version is higher, and writes its
// decision and why to `log`. Returns StepFailed when the version
// gate refused, a database could not be
// saved or restored, or the setup or the first start could not be started;
// Done otherwise, also when Vireplan was kept by choice.
AfterCopyOutcome InstallCadProduct(const UpdateDialogState& dlg, const RunOptions& options, platform::Platform& sys,
                           const PayloadContainer& payload, std::uint32_t setupIndex, RunLog& log);

// True when the setup shall run: no readable version of the installed
// program at `installedProgram` or of the Updater itself, an own version
// newer in either half, or the own build 987 against an installed build
// above 1000. Otherwise asks the user (Yes/No) and is true for Yes. The
// interactive rule: a silent run decides without it (InstallCadProduct).
bool ConfirmCadReplacement(platform::Platform& sys, const std::string& installedProgram);

// The backup names of the two databases below `dataFolder` for `time`:
// year, day, month, hour, minute, second, no extension.
struct CadBackupNames {
  std::string user;
  std::string main;
};
CadBackupNames MakeCadBackupNames(const std::string& dataFolder, const platform::LocalTime& time);

// The CAD product's data folder for major version `version` (3 or 4): the
// common application data folder (from the system, never the environment)
// followed by "\Vireplan3" or "\Vireplan4". No trailing backslash.
std::string CadDataFolder(platform::Platform& sys, int version);

// The folder the CAD product goes into. For a 32-bit setup it lies beside
// the main product's folder: the parent of `installDir` (which ends with a
// backslash) followed by "Vireplan<version>". Otherwise it is below the
// 64-bit program files folder as the registry records it. No trailing
// backslash.
std::string CadFolder(platform::Platform& sys, const std::string& installDir, int version, bool setup32Bit);
