#pragma once
// The pass's checks between the wait and the journal: nothing is changed
// yet, so each ends the run (PassEnds) with nothing to undo.
#include <memory>
#include <string>
#include <vector>

#include "core/KeptFiles.h"
#include "core/RunLog.h"
#include "core/UpdateDialogState.h"
#include "install/InstallPaths.h"
#include "install/PassEnds.h"
#include "payload/PayloadContainer.h"
#include "platform/Platform.h"
#include "undo/Journal.h"
#include "undo/OldTargets.h"
#include "undo/PlainFolders.h"

// Every folder the run works in, from the installation folder down (the
// start-up's `createdFolders`, those of the journal's `steps`): opened as
// itself, checked and held by `folders` until the run ends. A file to be set
// aside that is a link by its attributes is refused here too; setting a link
// aside and writing a new file in its place changes nothing elsewhere, so
// the full look at a file (one open each, about 0.2 ms a file under Wine)
// comes where it would matter: before a file is truncated, copied or has its
// attribute changed, and here for the files a patch reads. A base the
// start-up's check holds (`heldBases`, may be null) was looked at through
// the handle it is read by: its name is not opened again.
void CheckForLinks(PassEnds& ends, PlainFolders& folders, OldTargets& old, const InstallPaths& paths,
                   const std::vector<std::string>& createdFolders, const std::vector<JournalStep>& steps,
                   const PayloadContainer& payload, const KeptFiles* heldBases = nullptr);

// For a full update (where processes can be listed) opens the main program
// for replacing, with the in-use prompt while another program holds it, and
// returns it held. A cancelled prompt for a held file means a product
// program still runs (a silent run gives up after its retries): the report
// says so and the run ends. Null when there was nothing to check.
std::unique_ptr<platform::File> CheckMainNotInUse(PassEnds& ends, platform::Platform& sys, RunLog& log,
                                                  const UpdateDialogState& dlg, const std::string& mainExe);
