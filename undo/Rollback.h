#pragma once
// Undoing the steps of a journal, and removing the backups of a run that
// went through. Both work from the journal alone, so the run itself after a
// failure and the next start after a kill take the same way, and either may
// be interrupted and taken again.
#include <cstdint>
#include <functional>
#include <string>

#include "core/RunLog.h"
#include "platform/Platform.h"
#include "undo/Journal.h"
#include "undo/Safekeeping.h"

// The line the user reads once the previous version is back.
inline constexpr const char* kRestoredText = "Die bisherige Version wurde wiederhergestellt.";
// The text when a file could not be put back: the journal stays, and the
// next start of any Updater finishes the undo.
inline constexpr const char* kUndoIncompleteText =
    "Die bisherige Version konnte nicht vollständig wiederhergestellt werden!\n"
    "Bitte starten Sie das Update erneut, sobald alle Kalmtor & Ostrel Programme beendet sind:\n"
    "es stellt die bisherige Version dann wieder her.";

// What the undo does about a file another program holds.
enum class HeldFiles : std::uint8_t {
  Prompt,    // the retry prompt, until the file is free or the prompt is cancelled
  LeaveThem, // one try: product programs still run, and asking again would not free it
};

// Puts the installation at `installDir` back as it was before the run of
// `journal`, whose journal and backups `keeper` owns: first the backup folder
// must be the one the run made (else nothing is done); then in the reverse
// order of the steps, files the run wrote are removed, the files it moved
// aside go back with their attributes, folders it created are removed when
// empty, and the CAD databases are renamed back from their backup names.
// Nothing is done through a link below the installation folder (logged, the
// journal stays). A file another program holds gets the "Datei kopieren"
// retry prompt (`beforeBox` runs before it); Cancel leaves it and goes on
// with the rest. With HeldFiles::LeaveThem such a file is tried once and
// left. Then the backup folder and the journal are removed. True when
// everything is back; false when something was left, and the journal then
// stays.
bool UndoJournal(platform::Platform& sys, Safekeeping& keeper, PlainFolders& folders, const std::string& installDir,
                 const Journal& journal, RunLog& log, const std::function<void()>& beforeBox = {},
                 HeldFiles held = HeldFiles::Prompt);
