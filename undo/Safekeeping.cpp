#include "undo/Safekeeping.h"

#include "core/PathParts.h"
#include "core/TextFormat.h"
#include "payload/NameTests.h"
#include "undo/PutBack.h"

using platform::Error;

namespace {

// A backup folder name is tried this often before the run gives up.
constexpr int kBackupFolderTries = 99;

bool IsMissing(Error error) { return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound; }

}  // namespace

std::string AdminOnlyFault(platform::File& file) {
  platform::SecurityFacts facts;
  if (const Error error = file.Security(facts); error != platform::kErrorSuccess)
    return FormatText("Sicherheitsangaben nicht zu lesen (Fehler %u)", static_cast<unsigned>(error));
  if (!facts.trustedOwner) return "gehört nicht Administratoren oder SYSTEM";
  if (facts.othersMayWrite) return "auch für andere Benutzer beschreibbar";
  return std::string();
}

Error Safekeeping::CreateBackupFolder(Journal& journal) {
  if (const LinkCheck top = folders_.Hold(installDir_); !top.Passed())
    return top.error != platform::kErrorSuccess ? top.error : platform::kErrorAccessDenied;
  for (int n = 1; n <= kBackupFolderTries; ++n) {
    const std::string name = BackupFolderName(n);
    const std::string folder = installDir_ + name;
    // A name taken by anything, a link too, fails here and is passed by.
    const Error created = sys_.security.CreateAdminOnlyFolder(folder);
    if (created == platform::kErrorAlreadyExists) continue;
    if (created != platform::kErrorSuccess) return created;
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
    madeBackupFolder_ = name;
    journal.backupVolume = facts.volume;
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
  if (facts.volume != journal.backupVolume || facts.index != journal.backupIndex)
    return FormatText("%s ist nicht mehr der Sicherungsordner dieses Updates", folder.c_str());
  return std::string();
}

std::string Safekeeping::BackupPath(const Journal& journal, std::uint32_t slot) const {
  return installDir_ + journal.backupFolder + "\\" + std::to_string(slot);
}

Error Safekeeping::CopyIntoSlot(const Journal& journal, std::uint32_t slot, const std::string& from) {
  const std::string copying = CopyingName(BackupPath(journal, slot));
  copiedSlots_.insert(slot);
  Error error = sys_.files.Copy(from, copying);
  if (error == platform::kErrorSuccess) {
    platform::OpenResult opened =
        sys_.files.Open(copying, platform::kGenericRead | platform::kGenericWrite, platform::kFileShareRead,
                        platform::kOpenExisting);
    error = opened.file ? opened.file->Flush() : opened.error;
  }
  if (error == platform::kErrorSuccess) error = sys_.files.Move(copying, BackupPath(journal, slot));
  if (error != platform::kErrorSuccess) sys_.files.Delete(copying);
  return error;
}

Error Safekeeping::PutBack(const Journal& journal, std::uint32_t slot, const std::string& target,
                           std::uint32_t attributes) {
  const std::string path = installDir_ + target;
  const std::string folder = FolderOf(path);
  if (const LinkCheck check = folders_.HoldDown(installDir_, folder); !check.Passed()) {
    if (IsMissing(check.error)) return platform::kErrorFileNotFound;  // nothing was set aside from there
    log_.Format("Nicht zurückzulegen: %s", check.refusal.empty() ? folder.c_str() : check.refusal.c_str());
    return platform::kErrorAccessDenied;
  }
  const PutBackResult put = PutBackup(sys_.files, BackupPath(journal, slot), path);
  const bool found = put.failed != PutBackResult::Failed::NoBackup;
  // A backup that cannot be looked at is not taken for none: the undo
  // would go on and remove the one copy of the old file with the folder.
  if (put.error != platform::kErrorSuccess && (found || !IsMissing(put.error))) return put.error;
  // The pass clears a read-only attribute before it sets a file aside; held
  // while it is set, the name stays on the file checked.
  std::unique_ptr<platform::File> held;
  std::uint32_t now = 0;
  if ((attributes & platform::kAttributeReadOnly) && folders_.CheckFile(path, &held).Passed() &&
      sys_.files.GetAttributes(path, now) == platform::kErrorSuccess && (now & platform::kAttributeReadOnly) == 0)
    sys_.files.SetAttributes(path, attributes);
  return found ? platform::kErrorSuccess : platform::kErrorFileNotFound;
}

std::string Safekeeping::BackupFolderName(int n) {
  return n == 1 ? std::string(kBackupFolderName) : FormatText("%s.%d", kBackupFolderName, n);
}

// The run makes its backup folder before it writes its journal: killed in
// between, it leaves that folder empty. Only empty folders of ours go:
// plain, made by an administrator, nobody else may write them.
void Safekeeping::RemoveEmptyBackupFolders() {
  for (int n = 1; n <= kBackupFolderTries; ++n) {
    const std::string folder = installDir_ + BackupFolderName(n);
    platform::OpenResult opened = sys_.files.OpenFolder(folder, platform::kFileShareRead | platform::kFileShareWrite);
    // A run takes the first free name, so none of ours lies past a free one.
    if (opened.error == platform::kErrorFileNotFound || opened.error == platform::kErrorPathNotFound) break;
    if (!opened.file) continue;
    platform::FileFacts facts;
    std::string real;
    const bool plain = opened.file->Facts(facts) == platform::kErrorSuccess &&
                       (facts.attributes & platform::kAttributeDirectory) != 0 &&
                       (facts.attributes & platform::kAttributeReparsePoint) == 0 &&
                       (opened.file->FinalPath(real) != platform::kErrorSuccess || SameFinalPath(real, folder));
    const bool ours = plain && AdminOnlyFault(*opened.file).empty();
    opened.file.reset();
    if (ours && sys_.files.RemoveFolder(folder) == platform::kErrorSuccess)
      log_.Format("Leerer Sicherungsordner entfernt: %s", folder.c_str());
  }
}

// A copy cut short can lie beside a slot only where a run copied into it:
// in the folder this keeper made, only its own copies; in one a killed run
// left, any slot may hold one.
bool Safekeeping::MayHoldCopy(const Journal& journal, std::uint32_t slot) const {
  return madeBackupFolder_.empty() || journal.backupFolder != madeBackupFolder_ || copiedSlots_.count(slot) != 0;
}

bool Safekeeping::Discard(const Journal& journal) {
  bool all = true;
  if (const std::string why = CheckBackupFolder(journal); !why.empty()) {
    log_.Format("Sicherungen nicht entfernt: %s", why.c_str());
    all = false;
  }
  for (const JournalStep& step : journal.steps) {
    if (!all || step.kind != JournalStep::Kind::OldFile) continue;
    const std::string backup = BackupPath(journal, step.slot);
    // A delete of a name that is not there costs a search of the folder
    // under Wine: about 0.2 ms each beside 292 backups.
    if (MayHoldCopy(journal, step.slot)) sys_.files.Delete(CopyingName(backup));
    if (const Error error = sys_.files.Delete(backup); error != platform::kErrorSuccess && !IsMissing(error)) {
      log_.Format("Sicherung nicht zu löschen (Fehler %u): %s", static_cast<unsigned>(error), backup.c_str());
      all = false;
    }
  }
  if (!all) return false;
  if (!journal.backupFolder.empty()) {
    folders_.Release(installDir_ + journal.backupFolder);
    sys_.files.RemoveFolder(installDir_ + journal.backupFolder);
  }
  if (const Error error = RemoveJournal(); error != platform::kErrorSuccess) {
    log_.Format("Journal nicht zu löschen (Fehler %u)", static_cast<unsigned>(error));
    return false;
  }
  return true;
}
