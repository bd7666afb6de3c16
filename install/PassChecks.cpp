/*
 * Checks the folders and files of the run for links before anything changes, then makes sure the
 * main program can be opened for replacing. Each refusal goes through PassEnds, whose Abort does
 * not return. CheckForLinks holds the folders before it checks the files in them, so each name
 * checked stays on the file that was looked at.
 */
#include "install/PassChecks.h"

#include "core/PathParts.h"
#include "core/RetryPrompt.h"
#include "install/DeltaChecks.h"
#include "install/FileOps.h"

void CheckForLinks(PassEnds& ends, PlainFolders& folders, OldTargets& old, const InstallPaths& paths,
                   const std::vector<std::string>& createdFolders, const std::vector<JournalStep>& steps,
                   const PayloadContainer& payload, const KeptFiles* heldBases) {
  // A base found in heldBases was already looked at through its own handle, so its name is not
  // opened again; a null heldBases checks every file.
  const auto checkFile = [&](const std::string& path) {
    if (heldBases == nullptr || heldBases->Find(path) == nullptr) ends.CheckPlain(folders.CheckFile(path));
  };
  const std::string& dir = paths.installDir;
  ends.HoldPlain(folders.Hold(dir), dir);
  for (const std::string& folder : createdFolders) ends.HoldPlain(folders.HoldDown(dir, dir + folder), dir + folder);
  for (const JournalStep& step : steps) {
    const std::string path = dir + step.path;
    // A NewFolder step holds the folder itself; every other step holds the folder its file lies
    // in.
    const std::string folder = step.kind == JournalStep::Kind::NewFolder ? path : FolderOf(path);
    ends.HoldPlain(folders.HoldDown(dir, folder), folder);
    // Files set aside are judged only by their attributes here; the full look with checkFile is
    // kept for the files a patch reads.
    if (step.kind == JournalStep::Kind::OldFile && (old.Look(path).attributes & platform::kAttributeReparsePoint))
      ends.RefuseLink(path + " ist eine Verknüpfung (Link) auf einen anderen Ort");
  }
  for (const PayloadEntry entry : payload) {
    const EntryDelta delta = payload.Delta(entry.index);
    if (!delta.patch) continue;
    const std::string target = TargetPath(paths, entry.name);
    // A staging entry checks the program it stands for. A Skip entry continues the loop, so its
    // base is not checked either.
    switch (ClassifyTarget(target)) {
      case EntryAction::MainStaging: checkFile(paths.mainExe); break;
      case EntryAction::SecondStaging: checkFile(paths.secondExe); break;
      case EntryAction::Skip: continue;
      case EntryAction::Ordinary: checkFile(target); break;
    }
    // Another file read as the base: its folders held, so its name stays on the file checked.
    if (delta.baseName.empty()) continue;
    const std::string base = PatchBaseTarget(paths, entry.name, delta);
    ends.HoldPlain(folders.HoldDown(dir, FolderOf(base)), FolderOf(base));
    checkFile(base);
  }
}

std::unique_ptr<platform::File> CheckMainNotInUse(PassEnds& ends, platform::Platform& sys, RunLog& log,
                                                  const UpdateDialogState& dlg, const std::string& mainExe) {
  // Returns null without opening anything when processes are not listed or the update is not a
  // full one.
  if (dlg.m_bNoProcessList || !dlg.IsFullUpdate()) return nullptr;
  ReplaceCheck check;
  RetryLoop loop(sys, log, mainExe);
  // Opens again for as long as OpenForReplace asks to retry; a failure it marks as new is logged
  // with its error code.
  do {
    check = OpenForReplace(sys, mainExe, &loop);
    if (check.newFailure) log.Format("Nicht zu öffnen (Fehler %u): %s", check.error, mainExe.c_str());
  } while (check.retry);
  if (check.file) loop.Succeeded();
  if (!check.file) {
    loop.Cancelled();
    // A sharing violation means another program holds the file, and the report records it before
    // Abort ends the run.
    if (check.error == platform::kErrorSharingViolation) ends.Report().programsRunning = true;
    ends.Abort("Keine Berechtigung die Datei %s zu öffnen\n", mainExe.c_str());
  }
  return std::move(check.file);
}
