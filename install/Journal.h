#pragma once
// The journal of a run that changes the installation: written and flushed
// before the first change, it names every step the run may take, so that the
// run itself after a failure, or the next start after a kill or a power loss,
// can put the previous version back. Its format is described in
// docs/architecture.md ("State that lasts across runs").
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

// The journal's file and the default folder of the backups, both in the
// installation folder, so every move aside is a rename on one volume.
inline constexpr const char* kJournalFileName = "~QuentaUpdate.journal";
inline constexpr const char* kBackupFolderName = "~QuentaUpdate.alt";

// One step of a run, as it is undone.
struct JournalStep {
  enum class Kind : std::uint8_t {
    NewFolder,  // a folder the run may create; removed again when empty
    NewFile,    // a file that was not there; removed
    OldFile,    // a file that was there; moved aside into backup slot `slot`
    CadBackup,  // the CAD databases moved to the backup names `path` and `mainBackup`
  };
  Kind kind = Kind::NewFile;
  // Relative to the installation folder; for CadBackup the user database's
  // backup name (one name in the CAD data folder's "Database").
  std::string path;
  std::uint32_t attributes = 0;  // OldFile: the file's attributes before the run
  std::uint32_t slot = 0;        // OldFile: the backup's name in the backup folder
  int cadVersion = 0;            // CadBackup: the CAD product's major version, 3 or 4
  std::string mainBackup;        // CadBackup: the main database's backup name
};

struct Journal {
  std::string backupFolder = kBackupFolderName;  // one name in the installation folder
  std::vector<JournalStep> steps;
  // The end line was written: every step is there. A journal cut short was
  // written before the first change, so nothing needs undoing.
  bool complete = false;
  // The run went through: the new version stays, only the backups go.
  bool done = false;
};

// The journal's text: a header line, the backup folder, one line per step,
// the end line, and the done line once the run went through.
std::string FormatJournal(const Journal& journal);

// Reads a journal's text. None when a line is not understood or names a path
// that is not a plain relative path inside the installation folder (a drive,
// a root, "..", a device name ...); `reason` then says why. Nothing of such
// a journal is acted on.
std::optional<Journal> ParseJournal(const std::string& text, std::string& reason);

// The line that marks a journal done, appended after the end line.
std::string DoneLine();

// A journal file that exists can be too large to be one of ours.
inline constexpr std::uint32_t kMaxJournalBytes = 4u << 20;

// What is found where a journal would be.
struct JournalRead {
  enum class Outcome : std::uint8_t { None, Read, Refused };
  Outcome outcome = Outcome::None;
  Journal journal;
  std::string reason;  // Refused: why it is not acted on
};

// Reads the journal of the installation at `installDir` (ends with a
// backslash). None when there is none; Refused when it cannot be read,
// is too large or is not understood.
JournalRead ReadJournal(platform::Platform& sys, const std::string& installDir);

// Writes `journal` to a new journal file and flushes it once. Returns the
// failed call's error; on failure the file is gone again, or was never made.
// With `keepOpen` the file stays open there, shared for reading only: while
// the run holds it, no other Updater can read it as a journal to repair, nor
// write one of its own.
platform::Error WriteJournal(platform::Platform& sys, const std::string& installDir, const Journal& journal,
                             std::unique_ptr<platform::File>* keepOpen = nullptr);

// Appends the done line and flushes it, through `open` (the file WriteJournal
// kept open, its position at the end) or else through a file opened here.
platform::Error MarkJournalDone(platform::Platform& sys, const std::string& installDir,
                                platform::File* open = nullptr);

// The journal's path and the path of backup `slot`.
std::string JournalPath(const std::string& installDir);
std::string BackupPath(const std::string& installDir, const Journal& journal, std::uint32_t slot);
