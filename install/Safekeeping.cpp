/*
 * Keeps the update's journal and backups where only administrators can change them. The journal
 * lives in a folder under the Windows folder, named by a hash of the installation path; Read
 * accepts it only as a plain file with one name, at its own place, owned by administrators. Write
 * creates it afresh and keeps it open so MarkDone can append the done line, which makes Write a
 * precondition of MarkDone. Backups go into a numbered folder in the installation folder whose
 * volume and index the journal records, so later checks can tell it is still the same folder.
 */
#include "install/Safekeeping.h"

#include "core/TextFormat.h"
#include "install/InstallPaths.h"
#include "payload/NameTests.h"

using platform::Error;

namespace {

// A backup folder name is tried this often before the run gives up.
constexpr int kBackupFolderTries = 99;
// Names beside a journal that was left under the journal's name.
constexpr int kSetAsideTries = 99;

// Both not-found codes count as missing, the second for a path whose folder is gone.
bool IsMissing(Error error) { return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound; }

Error WriteAll(platform::File& file, const std::string& text) {
  std::uint32_t written = 0;
  const Error error = file.Write(text.data(), static_cast<std::uint32_t>(text.size()), written);
  if (error != platform::kErrorSuccess) return error;
  // A write that stores fewer bytes without an error is reported as a full disk, so a partial
  // journal never passes as written.
  return written == text.size() ? platform::kErrorSuccess : platform::kErrorDiskFull;
}

// Why an open file or folder is not one only administrators can change;
// empty when it is.
std::string NotAdminOnly(platform::File& file) {
  platform::SecurityFacts facts;
  // The first failing check names the reason: an unreadable security record, then the owner, then
  // write access for others.
  if (const Error error = file.Security(facts); error != platform::kErrorSuccess)
    return FormatText("Sicherheitsangaben nicht zu lesen (Fehler %u)", static_cast<unsigned>(error));
  if (!facts.trustedOwner) return "gehört nicht Administratoren oder SYSTEM";
  if (facts.othersMayWrite) return "auch für andere Benutzer beschreibbar";
  return std::string();
}

// Why an open file is not a journal to act on; empty when it is.
std::string NotOurJournal(platform::File& file, const std::string& path) {
  platform::FileFacts facts;
  if (const Error error = file.Facts(facts); error != platform::kErrorSuccess)
    return FormatText("nicht zu prüfen (Fehler %u)", static_cast<unsigned>(error));
  if (facts.attributes & (platform::kAttributeReparsePoint | platform::kAttributeDirectory))
    return "keine gewöhnliche Datei (Verknüpfung oder Verzeichnis)";
  // links counts the file's names; any second name refuses it.
  if (facts.links != 1) return "hat einen weiteren Namen (Hardlink)";
  std::string real;
  // kErrorProcNotFound skips this comparison; any other error, or a final path that differs from
  // the name opened, refuses the file.
  if (const Error error = file.FinalPath(real);
      error != platform::kErrorProcNotFound && (error != platform::kErrorSuccess || !SameFinalPath(real, path)))
    return "liegt nicht dort, wo sein Name sagt (Verknüpfung)";
  // Owner and write access are checked last, only for a file that passed the name checks.
  return NotAdminOnly(file);
}

}  // namespace

std::string JournalFileName(const std::string& installDir) {
  std::uint64_t hash = 0xCBF29CE484222325ull;
  // Upper-cased first, so differently cased spellings of one installation path share one journal;
  // each byte is XORed into the 64-bit value, which is then multiplied, wrapping modulo 2^64, and
  // printed as 16 zero-padded hex digits.
  for (const char c : UpperCased(installDir)) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ull;
  }
  return FormatText("%016llX.journal", static_cast<unsigned long long>(hash));
}

Safekeeping::Safekeeping(platform::Platform& sys, const std::string& installDir, PlainFolders& folders, RunLog& log)
    : sys_(sys), installDir_(installDir), folders_(folders), log_(log) {
  const std::string windows = sys_.system.WindowsFolder();
  // Without a Windows folder both paths stay empty: OpenJournalFolder refuses, and RemoveJournal
  // has nothing to do.
  if (windows.empty()) return;
  journalFolder_ = windows + "\\Logs\\QuentaUpdate";
  journalPath_ = journalFolder_ + "\\" + JournalFileName(installDir_);
}

Safekeeping::~Safekeeping() = default;

// Made as an administrators' folder when missing; one that exists must be
// one: a folder a user made or may change is not used.
Error Safekeeping::OpenJournalFolder(std::string& reason, bool create) {
  // Checked once: the handle stays open for the object's life and later calls rely on it.
  if (journalFolderHandle_) return platform::kErrorSuccess;
  if (journalFolder_.empty()) {
    reason = "kein Windows-Verzeichnis";
    return platform::kErrorPathNotFound;
  }
  // Only Write creates; Read passes false, so reading never makes the folder and a missing one
  // means no journal.
  if (create) {
    sys_.files.CreateFolderTree(FolderOf(journalFolder_));  // Windows' own Logs folder; it mostly exists
    // An existing folder is accepted here because the checks below decide whether it may be used.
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
  const Error pathError = opened.file->FinalPath(real);
  // Refused unless the facts can be read, it is a directory, it is not a reparse point and its
  // final path is the expected one; kErrorProcNotFound from the path query skips that last
  // comparison.
  if (factsError != platform::kErrorSuccess || (facts.attributes & platform::kAttributeDirectory) == 0 ||
      (facts.attributes & platform::kAttributeReparsePoint) != 0 ||
      (pathError != platform::kErrorProcNotFound &&
       (pathError != platform::kErrorSuccess || !SameFinalPath(real, journalFolder_)))) {
    reason = journalFolder_ + " ist kein gewöhnliches Verzeichnis (Verknüpfung)";
    return platform::kErrorAccessDenied;
  }
  if (const std::string why = NotAdminOnly(*opened.file); !why.empty()) {
    reason = journalFolder_ + ": " + why;
    return platform::kErrorAccessDenied;
  }
  journalFolderHandle_ = std::move(opened.file);
  return platform::kErrorSuccess;
}

void Safekeeping::ReportOldPlace() {
  const std::string old = installDir_ + kOldPlaceJournalName;
  std::uint32_t attributes = 0;
  // Only logged: the journal in the installation folder is neither read nor removed here.
  if (sys_.files.GetAttributes(old, attributes) == platform::kErrorSuccess)
    log_.Format("Journal %s nicht verwendet: im Installationsverzeichnis, wo Benutzer schreiben dürfen", old.c_str());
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
  // A missing journal folder means no journal; any other failure refuses.
  if (const Error error = OpenJournalFolder(reason, false); error != platform::kErrorSuccess)
    return IsMissing(error) ? result : refuse(reason);
  // Shared for reading only, so no other writer can change the file while it is checked and read.
  platform::OpenResult opened = sys_.files.OpenNoFollow(journalPath_, platform::kGenericRead, platform::kFileShareRead,
                                                        platform::kOpenExisting);
  if (!opened.file) {
    if (IsMissing(opened.error)) return result;
    return refuse(FormatText("nicht zu öffnen (Fehler %u)", static_cast<unsigned>(opened.error)));
  }
  // The checks run on the open handle, so the file checked is the file read.
  if (std::string why = NotOurJournal(*opened.file, journalPath_); !why.empty()) return refuse(why);
  std::string text;
  char buffer[16384];
  for (;;) {
    std::uint32_t read = 0;
    if (const Error error = opened.file->Read(buffer, sizeof buffer, read); error != platform::kErrorSuccess)
      return refuse(FormatText("nicht zu lesen (Fehler %u)", static_cast<unsigned>(error)));
    if (read == 0) break;
    text.append(buffer, read);
    // Checked after each append, so reading stops within one 16 KB buffer past kMaxJournalBytes.
    if (text.size() > kMaxJournalBytes) return refuse("zu groß");
  }
  std::optional<Journal> journal = ParseJournal(text, reason);
  if (!journal) return refuse(reason);
  result.outcome = JournalRead::Outcome::Read;
  result.journal = std::move(*journal);
  return result;
}

// The name stays with the run that left it; its file is kept beside it.
Error Safekeeping::MoveAsideTakenName() {
  // Tries journalPath_.1 up to .99: with .1 and .2 taken the journal becomes .3; any error but a
  // taken name ends the search.
  for (int n = 1; n <= kSetAsideTries; ++n) {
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
  // CreateNew fails on an existing file instead of overwriting it, so another run's journal is
  // moved aside, not lost.
  platform::OpenResult created =
      sys_.files.OpenNoFollow(journalPath_, kAccess, platform::kFileShareRead, platform::kCreateNew);
  if (created.error == platform::kErrorFileExists) {
    if (const Error error = MoveAsideTakenName(); error != platform::kErrorSuccess) return error;
    // One more try only; a name taken again returns that error.
    created = sys_.files.OpenNoFollow(journalPath_, kAccess, platform::kFileShareRead, platform::kCreateNew);
  }
  if (!created.file) return created.error;
  Error error = WriteAll(*created.file, FormatJournal(journal));
  if (error == platform::kErrorSuccess) error = created.file->Flush();
  // A write or flush that fails closes the handle, then deletes the half-written journal; the
  // delete's result is not checked.
  if (error != platform::kErrorSuccess) {
    created.file.reset();
    sys_.files.Delete(journalPath_);
    return error;
  }
  // Held open: MarkDone appends through this handle, and its read-only sharing keeps other writers
  // out until RemoveJournal.
  journalFile_ = std::move(created.file);
  return platform::kErrorSuccess;
}

Error Safekeeping::MarkDone() {
  // Without a journal written by this object there is nothing to mark.
  if (!journalFile_) return platform::kErrorInvalidHandle;
  const Error error = WriteAll(*journalFile_, DoneLine());
  // A write that succeeds is followed by a flush, whose result is returned.
  return error != platform::kErrorSuccess ? error : journalFile_->Flush();
}

Error Safekeeping::RemoveJournal() {
  // Closed before the delete, since the journal was opened sharing reading only.
  journalFile_.reset();
  if (journalPath_.empty()) return platform::kErrorSuccess;
  const Error error = sys_.files.Delete(journalPath_);
  // A journal already gone counts as removed, so this may run more than once.
  return IsMissing(error) ? platform::kErrorSuccess : error;
}

Error Safekeeping::CreateBackupFolder(Journal& journal) {
  // The installation folder itself is held before any backup folder is made in it; a failed check
  // without an error code becomes access denied.
  if (const LinkCheck top = folders_.Hold(installDir_); !top.Passed())
    return top.error != platform::kErrorSuccess ? top.error : platform::kErrorAccessDenied;
  for (int n = 1; n <= kBackupFolderTries; ++n) {
    // Example: with the first two names taken, the third try uses kBackupFolderName plus ".3".
    const std::string name = BackupFolderName(n);
    const std::string folder = installDir_ + name;
    // A name taken by anything, a link too, fails here and is passed by.
    const Error created = sys_.security.CreateAdminOnlyFolder(folder);
    if (created == platform::kErrorAlreadyExists) continue;
    if (created != platform::kErrorSuccess) return created;
    // Only the folder just created is held and checked before use.
    const LinkCheck check = folders_.Hold(folder);
    if (!check.Passed()) {
      log_.Format("Sicherungsordner nicht verwendbar: %s", check.refusal.c_str());
      return check.error != platform::kErrorSuccess ? check.error : platform::kErrorAccessDenied;
    }
    platform::OpenResult opened = sys_.files.OpenFolder(folder, platform::kFileShareRead | platform::kFileShareWrite);
    platform::FileFacts facts;
    if (!opened.file) return opened.error;
    if (const Error error = opened.file->Facts(facts); error != platform::kErrorSuccess) return error;
    journal.backupFolder = name;
    journal.backupVolume = facts.volume;
    // The volume and index identify this folder, so a later check notices another one put in its
    // place under the same name.
    journal.backupIndex = facts.index;
    return platform::kErrorSuccess;
  }
  return platform::kErrorAlreadyExists;
}

std::string Safekeeping::CheckBackupFolder(const Journal& journal) {
  if (journal.backupFolder.empty()) return std::string();
  const std::string folder = installDir_ + journal.backupFolder;
  const LinkCheck check = folders_.HoldDown(installDir_, folder);
  // Gone: nothing was set aside, or it was all removed already.
  if (IsMissing(check.error)) return std::string();
  if (!check.Passed())
    return check.refusal.empty() ? FormatText("%s nicht zu öffnen (Fehler %u)", folder.c_str(),
                                              static_cast<unsigned>(check.error))
                                 : check.refusal;
  platform::OpenResult opened = sys_.files.OpenFolder(folder, platform::kFileShareRead | platform::kFileShareWrite);
  platform::FileFacts facts;
  if (!opened.file || opened.file->Facts(facts) != platform::kErrorSuccess)
    return FormatText("%s nicht zu prüfen", folder.c_str());
  // A folder recreated under the same name has another index and is refused.
  if (facts.volume != journal.backupVolume || facts.index != journal.backupIndex)
    return FormatText("%s ist nicht mehr der Sicherungsordner dieses Updates", folder.c_str());
  return std::string();
}

std::string Safekeeping::BackupPath(const Journal& journal, std::uint32_t slot) const {
  // Slots are files named by number: slot 7 is the file "7" in the backup folder.
  return installDir_ + journal.backupFolder + "\\" + std::to_string(slot);
}

Error Safekeeping::PutBack(const Journal& journal, std::uint32_t slot, const std::string& target,
                           std::uint32_t attributes) {
  const std::string path = installDir_ + target;
  const std::string folder = FolderOf(path);
  // The target's folder is checked down from the installation folder before anything in it is
  // deleted.
  if (const LinkCheck check = folders_.HoldDown(installDir_, folder); !check.Passed()) {
    if (IsMissing(check.error)) return platform::kErrorFileNotFound;  // nothing was set aside from there
    log_.Format("Nicht zurückzulegen: %s", check.refusal.empty() ? folder.c_str() : check.refusal.c_str());
    return platform::kErrorAccessDenied;
  }
  const std::string backup = BackupPath(journal, slot);
  std::uint32_t found = 0;
  const Error missing = sys_.files.GetAttributes(backup, found);
  // Only with a backup present is the target replaced; without one nothing is moved.
  if (missing == platform::kErrorSuccess) {
    // Deleting a link removes the link, never what it points at.
    if (const Error error = sys_.files.Delete(path); error != platform::kErrorSuccess && !IsMissing(error))
      return error;
    if (const Error error = sys_.files.Move(backup, path); error != platform::kErrorSuccess) return error;
  }
  // The pass clears a read-only attribute before it sets a file aside; held
  // while it is set, the name stays on the file checked.
  std::unique_ptr<platform::File> held;
  std::uint32_t now = 0;
  // The attribute comes back only when the file passes its check, its attributes can be read and
  // it is not read-only now; the whole earlier set is then written.
  if ((attributes & platform::kAttributeReadOnly) && folders_.CheckFile(path, &held).Passed() &&
      sys_.files.GetAttributes(path, now) == platform::kErrorSuccess && (now & platform::kAttributeReadOnly) == 0)
    sys_.files.SetAttributes(path, attributes);
  return missing == platform::kErrorSuccess ? platform::kErrorSuccess : platform::kErrorFileNotFound;
}

std::string Safekeeping::BackupFolderName(int n) {
  return n == 1 ? std::string(kBackupFolderName) : FormatText("%s.%d", kBackupFolderName, n);
}

// The run makes its backup folder before it writes its journal: killed in
// between, it leaves that folder empty. Only empty folders of ours go:
// plain, made by an administrator, nobody else may write them.
void Safekeeping::RemoveEmptyBackupFolders() {
  // All 99 names are visited; a gap in the numbers does not end the scan.
  for (int n = 1; n <= kBackupFolderTries; ++n) {
    const std::string folder = installDir_ + BackupFolderName(n);
    platform::OpenResult opened = sys_.files.OpenFolder(folder, platform::kFileShareRead | platform::kFileShareWrite);
    if (!opened.file) continue;
    platform::FileFacts facts;
    std::string real;
    // Plain means a directory, no reparse point and a matching final path; unlike the journal
    // checks, any failure of the final path query passes here.
    const bool plain = opened.file->Facts(facts) == platform::kErrorSuccess &&
                       (facts.attributes & platform::kAttributeDirectory) != 0 &&
                       (facts.attributes & platform::kAttributeReparsePoint) == 0 &&
                       (opened.file->FinalPath(real) != platform::kErrorSuccess || SameFinalPath(real, folder));
    const bool ours = plain && NotAdminOnly(*opened.file).empty();
    // The handle is closed before the removal so this object's own handle does not hold the
    // folder.
    opened.file.reset();
    if (ours && sys_.files.RemoveFolder(folder) == platform::kErrorSuccess)
      log_.Format("Leerer Sicherungsordner entfernt: %s", folder.c_str());
  }
}

bool Safekeeping::Discard(const Journal& journal) {
  bool all = true;
  // A backup folder that is not the recorded one is left untouched, and so are its files.
  if (const std::string why = CheckBackupFolder(journal); !why.empty()) {
    log_.Format("Sicherungen nicht entfernt: %s", why.c_str());
    all = false;
  }
  for (const JournalStep& step : journal.steps) {
    // After the first failure the remaining backups are skipped, not deleted.
    if (!all || step.kind != JournalStep::Kind::OldFile) continue;
    const std::string backup = BackupPath(journal, step.slot);
    if (const Error error = sys_.files.Delete(backup); error != platform::kErrorSuccess && !IsMissing(error)) {
      log_.Format("Sicherung nicht zu löschen (Fehler %u): %s", static_cast<unsigned>(error), backup.c_str());
      all = false;
    }
  }
  // Any failure keeps the folder and the journal, so a later run can discard again.
  if (!all) return false;
  if (!journal.backupFolder.empty()) {
    folders_.Release(installDir_ + journal.backupFolder);
    sys_.files.RemoveFolder(installDir_ + journal.backupFolder);
  }
  return RemoveJournal() == platform::kErrorSuccess;
}
