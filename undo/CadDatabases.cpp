/*
 * Puts the CAD product's two databases back from their backup names and keeps a fresh copy of each
 * under that name. PutCadDatabasesBack first holds the data folder and its Database folder through
 * HoldCadDataFolders. It then calls PutCadDatabaseBack for the user database, then the main one.
 * Each call leaves the renames to PutBackup and, once the database is back, makes the copy through
 * KeepDatedCopy. A missing folder or backup counts as nothing to do, not as a failure.
 */
#include "undo/CadDatabases.h"

#include <vector>

#include "core/SystemFolders.h"
#include "undo/PutBack.h"

using platform::Error;

namespace {

bool IsMissing(Error error) { return error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound; }

// A folder that is not there holds nothing to save or put back.
std::string Refusal(const LinkCheck& check, const std::string& folder) {
  // A failed open leaves the refusal empty. So a missing folder yields an empty result (nothing to
  // save), and any other open error yields a generic German reason naming the folder.
  if (check.Passed() || IsMissing(check.error)) return std::string();
  return check.refusal.empty() ? folder + " nicht zu öffnen" : check.refusal;
}


// The copy the dated backup keeps: read from the database opened as
// itself, written to a new file, never through a name someone put there.
// Made under a temporary name and flushed before it takes the backup name:
// a backup name that is there always holds a whole copy, which a repair
// stopped later may put back again.
void KeepDatedCopy(platform::Platform& sys, const std::string& database, const std::string& backup, RunLog& log) {
  platform::OpenResult source =
      sys.files.OpenNoFollow(database, platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting);
  platform::FileFacts facts;
  std::string real;
  // The copy is made only from a plain file: one name and no reparse point. Where the final path
  // can be read, it must also be the path asked for; when FinalPath fails, that test is skipped.
  if (!source.file || source.file->Facts(facts) != platform::kErrorSuccess ||
      (facts.attributes & platform::kAttributeReparsePoint) != 0 || facts.links != 1 ||
      (source.file->FinalPath(real) == platform::kErrorSuccess && !SameFinalPath(real, database))) {
    log.Format("Keine Sicherungskopie: %s ist keine gewöhnliche Datei", database.c_str());
    return;
  }
  const std::string copying = CopyingName(backup);
  // kCreateNew fails on a name already there, so an existing file under the temporary name is
  // never written into.
  platform::OpenResult target = sys.files.OpenNoFollow(copying, platform::kGenericWrite, 0, platform::kCreateNew);
  if (!target.file) {
    log.Format("Keine Sicherungskopie (Fehler %u): %s", static_cast<unsigned>(target.error), backup.c_str());
    return;
  }
  std::vector<char> buffer(1u << 16);
  Error error = platform::kErrorSuccess;
  for (;;) {
    std::uint32_t read = 0;
    std::uint32_t written = 0;
    error = source.file->Read(buffer.data(), static_cast<std::uint32_t>(buffer.size()), read);
    if (error == platform::kErrorSuccess && read == 0) break;
    if (error == platform::kErrorSuccess) error = target.file->Write(buffer.data(), read, written);
    // A short write without an error counts as a full disk, so a partial copy never takes the
    // backup name.
    if (error == platform::kErrorSuccess && written != read) error = platform::kErrorDiskFull;
    if (error != platform::kErrorSuccess) break;
  }
  if (error == platform::kErrorSuccess) error = target.file->Flush();
  // Closed before the rename, as the copy was opened without sharing.
  target.file.reset();
  if (error == platform::kErrorSuccess) error = sys.files.Move(copying, backup);
  if (error != platform::kErrorSuccess) {
    // On any failure the temporary copy is removed and the reason logged. The database is already
    // back, so the caller's result stays success.
    sys.files.Delete(copying);
    log.Format("Keine Sicherungskopie (Fehler %u): %s", static_cast<unsigned>(error), backup.c_str());
  }
}

}  // namespace

std::string CadDataFolder(platform::Platform& sys, int version) {
  // Any version other than 3 gives Vireplan4.
  return CommonAppDataFolder(sys) + (version == 3 ? "\\Vireplan3" : "\\Vireplan4");
}

Error PutCadDatabaseBack(platform::Platform& sys, const std::string& backup, const std::string& database, RunLog& log) {
  const PutBackResult put = PutBackup(sys.files, backup, database);
  switch (put.failed) {
    case PutBackResult::Failed::Nothing: break;
    // No log line here: callers treat a missing backup as one already put back.
    case PutBackResult::Failed::NoBackup: return put.error;
    case PutBackResult::Failed::Replace:
      log.Format("Datenbank nicht zu ersetzen (Fehler %u): %s", static_cast<unsigned>(put.error), database.c_str());
      return put.error;
    case PutBackResult::Failed::Rename:
      log.Format("Datenbank nicht zurückzulegen (Fehler %u): %s", static_cast<unsigned>(put.error), backup.c_str());
      return put.error;
  }
  log.Format("Datenbank zurückgelegt: %s -> %s", backup.c_str(), database.c_str());
  KeepDatedCopy(sys, database, backup, log);
  return platform::kErrorSuccess;
}

std::string HoldCadDataFolders(PlainFolders& folders, const CadDatabases& databases) {
  const std::string top = databases.dataFolder;
  const LinkCheck data = folders.Hold(top);
  // A missing data folder also returns empty here, since its refusal is empty but it did not pass,
  // so the inner folder is never opened.
  if (std::string refusal = Refusal(data, top); !refusal.empty() || !data.Passed()) return refusal;
  const std::string inner = top + "\\Database";
  return Refusal(folders.Hold(inner), inner);
}

Error MoveDatabaseAside(platform::Platform& sys, const std::string& database, const std::string& backup) {
  return sys.files.Move(database, backup);
}

bool PutCadDatabasesBack(platform::Platform& sys, PlainFolders& folders, const CadDatabases& databases, RunLog& log) {
  if (const std::string refusal = HoldCadDataFolders(folders, databases); !refusal.empty()) {
    log.Format("Datenbanken nicht zurückgelegt: %s", refusal.c_str());
    return false;
  }
  // A backup not there was put back already, or never made.
  const auto back = [&](const std::string& backup, const std::string& database) {
    const Error error = PutCadDatabaseBack(sys, backup, database, log);
    return error == platform::kErrorSuccess || IsMissing(error);
  };
  // Both databases are tried even when the first fails, the user database first.
  const bool user = back(databases.UserBackup(), databases.UserDatabase());
  const bool main = back(databases.MainBackup(), databases.MainDatabase());
  return user && main;
}
