/*
 * Builds the paths of the two product executables and their staging files below the installation
 * folder, maps each payload entry to a target by appending its name, and decides per target
 * whether it becomes a staging file, is skipped or is written as is. Skip decisions read the
 * start-up's global skip flags. PlannedTargets lists every file the pass may write, in writing
 * order, for the undo. FindTooLongPath checks all of these against the Windows limits before the
 * first write.
 */
#include "install/InstallPaths.h"

#include "core/Globals.h"
#include "install/PatchedEntry.h"
#include "payload/UpdatePlan.h"

InstallPaths MakeInstallPaths(const std::string& installDir) {
  InstallPaths paths;
  paths.installDir = installDir;
  // No separator is added, so installDir must end with a backslash: "C:\Q\" gives
  // "C:\Q\bin\KALMTOR.EXE".
  paths.mainExe = installDir + "bin\\" + "KALMTOR.EXE";
  paths.secondExe = installDir + "bin\\" + "OSTREL.EXE";
  paths.mainStaging = paths.mainExe + ".neu";
  paths.secondStaging = paths.secondExe + ".neu";
  return paths;
}

std::string TargetPath(const InstallPaths& paths, std::string_view entryName) {
  std::string target = paths.installDir;
  target.append(entryName);
  return target;
}

EntryAction ClassifyTarget(const std::string& target) {
  // The staging test runs before the skip tests, so an executable's entry is staged even inside a
  // skipped folder.
  switch (StagingOf(target)) {
    case Staging::MainProgram:
      return EntryAction::MainStaging;
    case Staging::SecondProgram:
      return EntryAction::SecondStaging;
    case Staging::None:
      break;
  }
  if (InDocumentsFolder(target) && g_bSkipDokumente) return EntryAction::Skip;
  if (InPhotosFolder(target) && g_bSkipFotoaufmass) return EntryAction::Skip;
  if (InDin18599Folder(target) && g_bSkipDin18599) return EntryAction::Skip;
  return EntryAction::Ordinary;
}

const char* SkipReason(const std::string& target) {
  // The tests keep ClassifyTarget's order, so the message names the same folder that caused the
  // skip.
  if (InDocumentsFolder(target) && g_bSkipDokumente) return "Ordner Dokumente nicht angelegt";
  if (InPhotosFolder(target) && g_bSkipFotoaufmass) return "Ordner Fotoaufmass nicht angelegt";
  return "DIN 18599 nicht angefordert oder Ordner nicht angelegt";
}

std::vector<std::string> PlannedTargets(const InstallPaths& paths, const PayloadContainer& payload, bool fullUpdate) {
  std::vector<std::string> targets;
  bool mainStaged = false;
  bool secondStaged = false;
  for (const PayloadEntry entry : payload) {
    const std::string target = TargetPath(paths, entry.name);
    switch (ClassifyTarget(target)) {
      case EntryAction::MainStaging: targets.push_back(paths.mainStaging); mainStaged = true; break;
      case EntryAction::SecondStaging: targets.push_back(paths.secondStaging); secondStaged = true; break;
      // Skipped entries leave before the patch test, so they add no temporary name either.
      case EntryAction::Skip: continue;
      case EntryAction::Ordinary: targets.push_back(target); break;
    }
    // The undo removes a patch's temporary result as a file the run made.
    if (payload.Delta(entry.index).patch) targets.push_back(PatchedTemporaryName(targets.back(), 0));
  }
  // Added after all entries and only when the staging file was seen, matching the rename stage's
  // order.
  if (fullUpdate && mainStaged) targets.push_back(paths.mainExe);
  if (fullUpdate && secondStaged) targets.push_back(paths.secondExe);
  return targets;
}

namespace {

// A path breaks the path limit, or its folder the folder limit (the
// folder's parents are shorter, so they fit when it does).
bool Breaches(const std::string& path, PathLimitBreach& breach) {
  if (path.size() > kMaxInstallPathLength) {
    breach = {path, kMaxInstallPathLength};
    return true;
  }
  const std::string folder = FolderOf(path);
  // A 250-character path fits the 259 limit, but a folder of 248 characters breaches the 247
  // limit.
  if (folder.size() > kMaxInstallFolderLength) {
    breach = {folder, kMaxInstallFolderLength};
    return true;
  }
  return false;
}

}  // namespace

PathLimitBreach FindTooLongPath(const InstallPaths& paths, const PayloadContainer& payload) {
  PathLimitBreach breach;
  // Fixed paths are checked first, so a too-long installation folder is reported itself, not
  // through an entry.
  for (const std::string* path :
       {&paths.installDir, &paths.mainExe, &paths.secondExe, &paths.mainStaging, &paths.secondStaging})
    if (Breaches(*path, breach)) return breach;
  for (const PayloadEntry entry : payload)
    if (Breaches(TargetPath(paths, entry.name), breach)) return breach;
  return breach;
}
