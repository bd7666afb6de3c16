#pragma once
// The checks a delta update needs before the first change: it was made
// against one base release, so the installed main program must have exactly
// that version and every file a patch reads must be that release's file.
#include <string>
#include <string_view>

#include "core/CheckedResults.h"
#include "core/KeptFiles.h"
#include "install/InstallPaths.h"
#include "payload/PayloadContainer.h"
#include "platform/Platform.h"

// The installed file a patch entry reads, as it lies before the run: the
// entry's own target, or the one its base name names (a renamed, moved or
// split file). A name the copy stages stands for the installed program.
std::string PatchBaseTarget(const InstallPaths& paths, std::string_view entryName, const EntryDelta& delta);

// "18.17.2.5" from a delta record's base version (high half first).
std::string DeltaVersionText(std::uint64_t version);

// Empty for a full update and for a delta whose base matches the
// installation below `paths`; otherwise the German refusal naming the first
// thing that differs (the main program's version, or a patched file that is
// missing, unreadable, of another size or another CRC32C) and saying that
// the full update is needed. Reads every file a patch needs once, through
// one open each; writes nothing. With `held`, a base other than the two
// programs is opened as itself, shared for reading and for a rename or
// delete (the journal sets it aside) but never for writing, and when it is
// a plain file of one name where its name says (PlainFolders) and matches,
// it stays open in `held` under its path: its bytes are then those summed
// for as long as the handle lives, wherever its name goes. A base that is
// not plain is read as before and left to the pass's link checks, which
// refuse it; where an administrator allows links nothing is held.
// `mainVersion`, when given, is the main program's version as the caller
// read it a moment ago (reading it costs Wine milliseconds); else it is
// read here. With `results`, a patch whose base is held, matches and fits
// the read buffer (1 MiB) and whose result is at most one piece is applied
// to the bytes just read, and its result, checked, is kept there for the
// copy (within the store's budget; a patch that does not apply is left out).
std::string CheckDeltaBase(platform::Platform& sys, const InstallPaths& paths, const PayloadContainer& payload,
                           KeptFiles* held = nullptr, const platform::FixedVersion* mainVersion = nullptr,
                           CheckedResults* results = nullptr);
