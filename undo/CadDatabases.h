#pragma once
// The CAD product's two databases set aside while its setup runs, and put
// back: renames inside its data folder only, which users may have made and
// may write. The data folder and its "Database" folder are opened as
// themselves and held, so no link carries a rename elsewhere; a database is
// put back only from the backup name the journal names, never copied.
#include <string>

#include "core/RunLog.h"
#include "platform/Platform.h"
#include "undo/PlainFolders.h"

// The two databases of `dataFolder` (no trailing backslash) and their
// backup names for one run: a single name each, in the database's folder.
struct CadDatabases {
  std::string dataFolder;
  std::string userBackupName;  // in <dataFolder>\Database, beside user.sqlite
  std::string mainBackupName;  // in <dataFolder>, beside DB_main.sqlite
  std::string UserDatabase() const { return dataFolder + "\\Database\\user.sqlite"; }
  std::string MainDatabase() const { return dataFolder + "\\DB_main.sqlite"; }
  std::string UserBackup() const { return dataFolder + "\\Database\\" + userBackupName; }
  std::string MainBackup() const { return dataFolder + "\\" + mainBackupName; }
};

// The CAD product's data folder for major version `version` (3 or 4): the
// common application data folder (from the system, never the environment)
// followed by "\Vireplan3" or "\Vireplan4". No trailing backslash.
std::string CadDataFolder(platform::Platform& sys, int version);

// Checks and holds the data folder and its "Database" folder. Empty when both
// are plain folders where their names say (or missing: nothing to save);
// the German reason otherwise.
std::string HoldCadDataFolders(PlainFolders& folders, const CadDatabases& databases);

// Renames one database to its backup name. Fails with the rename's error
// (2 when it is not there).
platform::Error MoveDatabaseAside(platform::Platform& sys, const std::string& database, const std::string& backup);

// Puts one database back from its backup name: what stands under the real
// name now (the setup's fresh database, a link) is removed first, then the
// backup is renamed back, and a copy of it made new under the backup name
// (written under a temporary name, flushed, then renamed) stays as the
// dated backup (logged when it cannot be made); a temporary copy left by a
// stop is removed first. Its folder must
// be held (HoldCadDataFolders). Fails with 2 when there is no backup, else
// with the deletion's or the rename's error.
platform::Error PutCadDatabaseBack(platform::Platform& sys, const std::string& backup, const std::string& database,
                                   RunLog& log);

// Puts both databases back from their backup names where a backup is there:
// what stands under the real name now (the setup's fresh database, a link)
// is removed first, then the backup is renamed back. Each step goes to
// `log`. True when nothing is left in a backup name; false when a folder is
// reached through a link or a rename failed.
bool PutCadDatabasesBack(platform::Platform& sys, PlainFolders& folders, const CadDatabases& databases, RunLog& log);
