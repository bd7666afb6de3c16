#pragma once
// What the packer checks about a release beyond what can be packed at all:
// where the packed Updater goes, and what a release folder should not look
// like (the warnings, which --strict makes fatal).
#include <filesystem>
#include <string>
#include <vector>

#include "SourceTree.h"

// Refuses an output path whose folder is missing or not a folder, that is a
// folder itself, that is the stub (packing would overwrite it), or that lies
// anywhere inside the payload folder `from` (the next build would pack the
// Updater into itself), under whatever spelling or link. Throws PackError.
void CheckOutputPath(const std::filesystem::path& output, const std::filesystem::path& stub,
                     const std::filesystem::path& from);

// Refuses a release the Updater would certainly install wrong, before any
// warning: one packed too high, that is, a folder below the top holds
// bin\Kalmtor.exe or bin\Ostrel.exe while the top holds neither, whatever
// else lies beside it (two release folders, a stray file). The Updater would
// write those folders below the installation folder and report success. The
// message's first line names the cause and a folder to pack instead, `from`
// joined with it. Throws PackError.
void RefuseBrokenRelease(const std::vector<SourceFile>& files, const std::filesystem::path& from);

// The warnings about a payload of `files` (in any order), one line each:
// a stub that can carry no version (`versionGiven` false); a full update without bin\Kalmtor.exe,
// bin\Ostrel.exe or vcredist_x86.exe; every entry below one top folder that
// holds bin\ (packed one level too high); an entry that holds "KALMTOR.EXE"
// or "OSTREL.EXE" but is not bin\Kalmtor.exe or bin\Ostrel.exe (the Updater
// would stage it over the program); files no release means to ship
// (Thumbs.db, desktop.ini, .DS_Store, version-control folders and the like).
std::vector<std::string> ReleaseWarnings(const std::vector<SourceFile>& files, bool versionGiven);
