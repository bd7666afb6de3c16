#pragma once
// The journal of a run that changes the installation: written and flushed
// before the first change, it names every step the run may take, so that the
// run itself after a failure, or the next start after a kill or a power loss,
// can put the previous version back. This is its text; where it lies and who
// may act on it: undo/Safekeeping.h.
//
// Code page 1252, each line ending in CR LF, paths relative to the
// installation folder, the lines in this order:
//
//   journal  = header backups step* [ "Ende" [ "Fertig" ] ]
//   header   = "QuentaUpdate-Journal 1"        any other first line: not ours
//   backups  = "Sicherungen " ( name volume index | "-" )
//              the backup folder the run made, one name in the installation
//              folder beginning with ~QuentaUpdate.alt; its volume serial
//              (8 hex digits) and file index (16): the undo acts on that
//              very folder only. "-": no backups
//   step     = "Ordner " path                  a folder the run may create
//            | "Neu " path                     a file that was not there
//            | "Alt " slot attributes path     a file that was there: its
//              backup is <backup folder>\<slot> (decimal), its attributes
//              before the run (8 hex digits), its name as the folder spells it
//            | "CAD " version user main        the CAD databases moved to these
//              backup names (version 3 or 4; the data folder follows from it)
//   "Ende"     every step is written: from here on changes may have been made.
//              Without it nothing was changed yet
//   "Fertig"   the run went through, written only once every new file was
//              flushed: keep the new version, remove the backups
//
// The folders come first (the start-up's, then outer before inner), then the
// files in the order the run writes them; the undo takes the steps in
// reverse, so a folder is removed once it is empty. Zero bytes at the
// end (a power cut after an unflushed write) read as never written.
//
// Example:
//   QuentaUpdate-Journal 1
//   Sicherungen ~QuentaUpdate.alt.2 1A2B3C4D 0000000000012345
//   Ordner Daten\Neu
//   Neu Daten\Neu\b.dat
//   Alt 7 00000021 bin\Kalmtor.exe
//   Ende
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Platform.h"

// Where earlier versions kept the journal: in the installation folder, where
// users may write. A journal there is never acted on.
inline constexpr const char* kOldPlaceJournalName = "~QuentaUpdate.journal";
// The backup folders' names begin so, in the installation folder, so every
// move aside is a rename on one volume.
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
  std::string backupFolder;  // one name in the installation folder; empty: none
  // The backup folder's identity when the run made it: volume serial number
  // and file index. The undo acts only on that very folder.
  std::uint32_t backupVolume = 0;
  std::uint64_t backupIndex = 0;
  std::vector<JournalStep> steps;
  // The end line was written: every step is there. A journal cut short was
  // written before the first change, so nothing needs undoing.
  bool complete = false;
  // The run went through: the new version stays, only the backups go. Every
  // new file was flushed before the done line: after a power cut too, the
  // new files are whole.
  bool done = false;
};

// The journal's text: a header line, the backup folder, one line per step,
// the end line, and the done line once the run went through.
std::string FormatJournal(const Journal& journal);

// Reads a journal's text; zero bytes at its end (unflushed data after a
// power cut) are left out, so a journal whose first write never reached the
// disk reads as cut short. None when a line is not understood or names a path
// that is not a plain relative path inside the installation folder (a drive,
// a root, "..", a device name ...); `reason` then says why. Nothing of such
// a journal is acted on.
std::optional<Journal> ParseJournal(const std::string& text, std::string& reason);

// The line that marks a journal done, appended after the end line.
std::string DoneLine();

// A journal file that exists can be too large to be one of ours.
inline constexpr std::uint32_t kMaxJournalBytes = 4u << 20;
