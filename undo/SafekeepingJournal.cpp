/*
 * Keeps the journal of an installation in a per-installation file under the Windows Logs folder
 * and makes sure only a checked journal is ever acted on or deleted. The constructor derives the
 * journal's folder and path once. OpenJournalFolder checks that folder and holds it open, and
 * Read, FlushJournal and Write all go through the same NotOurJournal test for the file itself.
 * Write keeps its new file open until MarkDone or Close. The journalOurs_ flag, set only by a
 * successful Read or by Write's own creation, is what lets RemoveJournal delete anything.
 */
#include "undo/Safekeeping.h"

#include "core/PathParts.h"
#include "core/TextFormat.h"
#include "payload/NameTests.h"

using platform::Error;

namespace {

// Names beside a journal that was left under the journal's name.
constexpr int kSetAsideTries = 99;

bool IsMissing(Error error) { return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound; }

// A write that reports success but takes fewer bytes than given is turned into kErrorDiskFull, so
// callers see one error for both cases.
Error WriteAll(platform::File& file, const std::string& text) {
  std::uint32_t written = 0;
  const Error error = file.Write(text.data(), static_cast<std::uint32_t>(text.size()), written);
  if (error != platform::kErrorSuccess) return error;
  return written == text.size() ? platform::kErrorSuccess : platform::kErrorDiskFull;
}

// Why an open file is not a journal to act on; empty when it is.
std::string NotOurJournal(platform::File& file, const std::string& path) {
  platform::FileFacts facts;
  if (const Error error = file.Facts(facts); error != platform::kErrorSuccess)
    return FormatText("nicht zu prüfen (Fehler %u)", static_cast<unsigned>(error));
  if (facts.attributes & (platform::kAttributeReparsePoint | platform::kAttributeDirectory))
    return "keine gewöhnliche Datei (Verknüpfung oder Verzeichnis)";
  if (facts.links != 1) return "hat einen weiteren Namen (Hardlink)";
  std::string real;
  // When FinalPath reports kErrorProcNotFound, the path comparison is skipped and only the other
  // checks decide; any other failure counts as a refusal.
  if (const Error error = file.FinalPath(real);
      error != platform::kErrorProcNotFound && (error != platform::kErrorSuccess || !SameFinalPath(real, path)))
    return "liegt nicht dort, wo sein Name sagt (Verknüpfung)";
  return AdminOnlyFault(file);
}

}  // namespace

std::string JournalFileName(const std::string& installDir) {
  // These are the 64-bit FNV-1a start value and prime that the header names. Upper-casing first
  // gives the same file name for paths that differ only in letter case.
  std::uint64_t hash = 0xCBF29CE484222325ull;
  for (const char c : UpperCased(installDir)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return FormatText("%016llX.journal", static_cast<unsigned long long>(hash));
}

Safekeeping::Safekeeping(platform::Platform& sys, const std::string& installDir, PlainFolders& folders, RunLog& log)
    : sys_(sys), installDir_(installDir), folders_(folders), log_(log) {
  const std::string windows = sys_.system.WindowsFolder();
  // With no Windows folder, journalPath_ stays empty. OpenJournalFolder then reports
  // kErrorPathNotFound, which Read takes as no journal, and RemoveJournal treats it as nothing to
  // delete.
  if (windows.empty()) return;
  journalFolder_ = windows + "\\Logs\\QuentaUpdate";
  journalPath_ = journalFolder_ + "\\" + JournalFileName(installDir_);
}

Safekeeping::~Safekeeping() = default;

// Made as an administrators' folder when missing; one that exists must be
// one: a folder a user made or may change is not used.
Error Safekeeping::OpenJournalFolder(std::string& reason, bool create) {
  // Once a handle is held, later calls return at once without checking again, and `create` is then
  // ignored.
  if (journalFolderHandle_) return platform::kErrorSuccess;
  if (journalFolder_.empty()) {
    reason = "kein Windows-Verzeichnis";
    return platform::kErrorPathNotFound;
  }
  if (create) {
    sys_.files.CreateFolderTree(FolderOf(journalFolder_));  // Windows' own Logs folder; it mostly exists
    // An existing folder is accepted here, but it must still pass the same checks below as a
    // folder found without `create`.
    if (const Error error = sys_.security.CreateAdminOnlyFolder(journalFolder_);
        error != platform::kErrorSuccess && error != platform::kErrorAlreadyExists) {
      reason = FormatText("%s nicht anzulegen (Fehler %u)", journalFolder_.c_str(), static_cast<unsigned>(error));
      return error;
    }
  }
  platform::OpenResult opened =
      sys_.files.OpenFolder(journalFolder_, platform::kFileShareRead | platform::kFileShareWrite);
  if (!opened.file) {
    reason = FormatText("%s nicht zu öffnen (Fehler %u)", journalFolder_.c_str(), static_cast<unsigned>(opened.error));
    return opened.error;
  }
  platform::FileFacts facts;
  std::string real;
  const Error factsError = opened.file->Facts(facts);
  // Both calls are made before the test so that a failed Facts and a wrong final path are refused
  // alike.
  const Error pathError = opened.file->FinalPath(real);
  if (factsError != platform::kErrorSuccess || (facts.attributes & platform::kAttributeDirectory) == 0 ||
      (facts.attributes & platform::kAttributeReparsePoint) != 0 ||
      (pathError != platform::kErrorProcNotFound &&
       (pathError != platform::kErrorSuccess || !SameFinalPath(real, journalFolder_)))) {
    reason = journalFolder_ + " ist kein gewöhnliches Verzeichnis (Verknüpfung)";
    return platform::kErrorAccessDenied;
  }
  if (const std::string why = AdminOnlyFault(*opened.file); !why.empty()) {
    reason = journalFolder_ + ": " + why;
    return platform::kErrorAccessDenied;
  }
  journalFolderHandle_ = std::move(opened.file);
  return platform::kErrorSuccess;
}

void Safekeeping::ReportOldPlace() {
  const std::string old = installDir_ + kOldPlaceJournalName;
  std::uint32_t attributes = 0;
  if (sys_.files.GetAttributes(old, attributes) == platform::kErrorSuccess)
    log_.Format("Journal %s nicht verwendet: im Installationsverzeichnis, wo Benutzer schreiben dürfen", old.c_str());
}

Error Safekeeping::FlushJournal() {
  // The folder is not opened first, so a missing journal folder surfaces as this open's error.
  platform::OpenResult opened = sys_.files.OpenNoFollow(
      journalPath_, platform::kGenericRead | platform::kGenericWrite, platform::kFileShareRead, platform::kOpenExisting);
  if (!opened.file) return opened.error;
  if (const std::string why = NotOurJournal(*opened.file, journalPath_); !why.empty()) {
    log_.Format("Journal %s nicht zu sichern: %s", journalPath_.c_str(), why.c_str());
    return platform::kErrorAccessDenied;
  }
  return opened.file->Flush();
}

JournalRead Safekeeping::Read() {
  ReportOldPlace();
  JournalRead result;
  const auto refuse = [&result](std::string reason) {
    result.outcome = JournalRead::Outcome::Refused;
    result.reason = std::move(reason);
    return result;
  };
  std::string reason;
  if (const Error error = OpenJournalFolder(reason, false); error != platform::kErrorSuccess)
    return IsMissing(error) ? result : refuse(reason);
  platform::OpenResult opened = sys_.files.OpenNoFollow(journalPath_, platform::kGenericRead, platform::kFileShareRead,
                                                        platform::kOpenExisting);
  if (!opened.file) {
    if (IsMissing(opened.error)) return result;
    return refuse(FormatText("nicht zu öffnen (Fehler %u)", static_cast<unsigned>(opened.error)));
  }
  if (std::string why = NotOurJournal(*opened.file, journalPath_); !why.empty()) return refuse(why);
  std::string text;
  char buffer[16384];
  for (;;) {
    std::uint32_t read = 0;
    if (const Error error = opened.file->Read(buffer, sizeof buffer, read); error != platform::kErrorSuccess)
      return refuse(FormatText("nicht zu lesen (Fehler %u)", static_cast<unsigned>(error)));
    if (read == 0) break;
    text.append(buffer, read);
    // The size is tested after each append, so up to one buffer, 16384 bytes, beyond
    // kMaxJournalBytes is read before the refusal.
    if (text.size() > kMaxJournalBytes) return refuse("zu groß");
  }
  std::optional<Journal> journal = ParseJournal(text, reason);
  if (!journal) return refuse(reason);
  result.outcome = JournalRead::Outcome::Read;
  // Only a journal that parsed may later be deleted by RemoveJournal. A refused one leaves
  // journalOurs_ unchanged.
  journalOurs_ = true;
  result.journal = std::move(*journal);
  return result;
}

// The name stays with the run that left it; its file is kept beside it.
Error Safekeeping::MoveAsideTakenName() {
  for (int n = 1; n <= kSetAsideTries; ++n) {
    // The names tried are the journal path plus ".1" up to ".99". For example, with ".1" and ".2"
    // taken, the file goes to ".3".
    const std::string aside = FormatText("%s.%d", journalPath_.c_str(), n);
    const Error error = sys_.files.Move(journalPath_, aside);
    if (error == platform::kErrorAlreadyExists) continue;
    if (error == platform::kErrorSuccess) log_.Format("Vorhandenes Journal umbenannt: %s", aside.c_str());
    return error;
  }
  return platform::kErrorAlreadyExists;
}

Error Safekeeping::Write(const Journal& journal) {
  std::string reason;
  if (const Error error = OpenJournalFolder(reason, true); error != platform::kErrorSuccess) {
    log_.Format("Journalverzeichnis nicht verwendbar: %s", reason.c_str());
    return error;
  }
  constexpr std::uint32_t kAccess = platform::kGenericRead | platform::kGenericWrite;
  platform::OpenResult created =
      sys_.files.OpenNoFollow(journalPath_, kAccess, platform::kFileShareRead, platform::kCreateNew);
  // kCreateNew never writes through an existing file. A taken name is moved aside and creation is
  // tried once more; a second clash returns that open's error.
  if (created.error == platform::kErrorFileExists) {
    if (const Error error = MoveAsideTakenName(); error != platform::kErrorSuccess) return error;
    created = sys_.files.OpenNoFollow(journalPath_, kAccess, platform::kFileShareRead, platform::kCreateNew);
  }
  if (!created.file) return created.error;
  // This is set before writing so that RemoveJournal on the failure path deletes the file just
  // made.
  journalOurs_ = true;
  Error error = WriteAll(*created.file, FormatJournal(journal));
  if (error == platform::kErrorSuccess) error = created.file->Flush();
  if (error != platform::kErrorSuccess) {
    // The handle shares reading only, so it is closed before RemoveJournal tries the delete.
    created.file.reset();
    RemoveJournal();
    return error;
  }
  journalFile_ = std::move(created.file);
  return platform::kErrorSuccess;
}

Error Safekeeping::MarkDone() {
  // This fails when Write never succeeded, or after Close or RemoveJournal have let go of the
  // file.
  if (!journalFile_) return platform::kErrorInvalidHandle;
  const Error error = WriteAll(*journalFile_, DoneLine());
  return error != platform::kErrorSuccess ? error : journalFile_->Flush();
}

// A journal this keeper neither read nor wrote (one left under the name
// when a write failed) is never deleted.
Error Safekeeping::RemoveJournal() {
  // The open journal shares reading only, so it is released first or the delete below could not
  // succeed.
  journalFile_.reset();
  if (journalPath_.empty() || !journalOurs_) return platform::kErrorSuccess;
  const Error error = sys_.files.Delete(journalPath_);
  // A name already gone counts as removed. On a real failure journalOurs_ stays true, so a later
  // call may try again.
  if (error != platform::kErrorSuccess && !IsMissing(error)) return error;
  journalOurs_ = false;
  return platform::kErrorSuccess;
}
