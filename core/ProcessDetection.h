#pragma once
// Finding running product programs ("KALMTOR.EXE", "OSTREL.EXE") and waiting
// until none runs.
#include <cstdint>
#include <string>

#include "core/RunLog.h"
#include "core/RunOptions.h"
#include "core/UpdateDialogState.h"
#include "platform/Platform.h"

// Chooses the listing method for this Windows version and resolves its three
// functions by name into the dialog's members. When the library or a function
// is missing sets m_bNoProcessList and tells the user to close the programs.
void SetUpProcessList(UpdateDialogState& dlg, platform::Platform& sys, std::uint32_t platformId,
                      std::uint32_t majorVersion);

// One look at the running processes. Returns 1 when a product program runs
// (the notice has been shown and one second has passed; its file name is
// put into `found` when given, with its process id and path or "Pfad
// unbekannt"), 0 when none was found, the list could not
// be read or no listing method was set up.
int IsProductRunning(const UpdateDialogState& dlg, platform::Platform& sys, std::string* found = nullptr);

// The worker's wait: unless no list is available or the payload is a
// catalogue or CAD update, looks until no product program runs; then hides
// the notice in every case. A silent run gives up after the /WAIT seconds of
// `options` (RunOptions::WaitLimitSeconds) and returns false: a product
// program still runs. Which program ran and how long the wait took go to
// `log`.
bool WaitForProductPrograms(const UpdateDialogState& dlg, const RunOptions& options, platform::Platform& sys,
                            RunLog& log);
