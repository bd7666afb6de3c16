#include "install/InstallPass.h"

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/ErrorReport.h"
#include "core/InstallDir.h"
#include "core/ProcessDetection.h"
#include "core/TextFormat.h"
#include "install/FileOps.h"
#include "install/InstallPaths.h"
#include "install/Preflight.h"
#include "install/Progress.h"
#include "payload/NameTests.h"

using platform::Error;
using platform::Platform;

namespace {

class InstallPass {
 public:
  InstallPass(const UpdateDialogState& dlg, const RunOptions& options, RunState& run, Platform& sys,
              const PayloadContainer& payload, RunLog& log, PassReport& report)
      : dlg_(dlg),
        options_(options),
        run_(run),
        sys_(sys),
        payload_(payload),
        log_(log),
        report_(report),
        progress_(sys, run) {}

  InstallPaths Run() {
    if (!WaitForProductPrograms(dlg_, options_, sys_, log_)) {
      report_.programsRunning = true;
      throw WorkerExit{0};
    }
    // The user closed the dialog during the wait: the program is ending, and
    // nothing may be opened or written any more.
    if (!run_.BeginCopy()) throw WorkerExit{0};
    LocateInstallation();
    CheckBeforeWriting();
    CheckMainNotInUse();
    progress_.Start(payload_.TotalSize());
    report_.changing = true;
    CopyEntries();
    progress_.Flush();
    if (dlg_.IsFullUpdate()) RenameStaged();
    return paths_;
  }

 private:
  // The error box with the progress bar brought up to date, then the
  // worker's failure end (AbortWorker).
  [[noreturn]] void AbortWith(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    const std::string text = FormatTextV(format, args);
    va_end(args);
    progress_.Flush();
    AbortWorker(sys_, "%s", text.c_str());
  }

  // The retry prompt ("Datei kopieren") about `target` for the text in
  // g_strErrorText: true for Retry.
  bool AskRetry(const std::string& target) {
    progress_.Flush();
    return DlgMessageBox(sys_, {platform::BoxPurpose::RetryPrompt, target}, g_strErrorText, "Datei kopieren",
                         platform::kMbRetryCancel) == platform::kIdRetry;
  }

  void RemoveReporting(const std::string& path) {
    RemoveFileOrReport(sys_, path, [this] { progress_.Flush(); });
  }

  std::string SystemText(Error error) { return GetSystemErrorText(sys_, error); }

  void LocateInstallation() {
    const std::optional<std::string> installDir = LookUpInstallDir(sys_);
    if (!installDir) {
      AbortWith("Kein Kalmtor-Programm zum Updaten gefunden!");
    }
    paths_ = MakeInstallPaths(*installDir);
  }

  // Refuses the whole update before anything is opened or written.
  void CheckBeforeWriting() {
    const std::string refusal = ::CheckBeforeWriting(sys_, paths_, payload_);
    if (refusal.empty()) return;
    AbortWith("%s", refusal.c_str());
  }

  // A cancelled prompt for a file another program holds means a product
  // program still runs (a silent run gives up after its retries).
  void CheckMainNotInUse() {
    if (dlg_.m_bNoProcessList || !dlg_.IsFullUpdate()) return;
    ReplaceCheck check;
    do {
      check = OpenForReplace(sys_, paths_.mainExe);
      if (!check.file) log_.Format("Nicht zu öffnen (Fehler %u): %s", check.error, paths_.mainExe.c_str());
    } while (check.retry);
    if (!check.file) {
      if (check.error == platform::kErrorSharingViolation) report_.programsRunning = true;
      AbortWith("Keine Berechtigung die Datei %s zu öffnen\n", paths_.mainExe.c_str());
    }
    held_ = std::move(check.file);
  }

  // The walk hands out each entry's data at the running offset, so a skipped
  // or passed-over entry still moves the cursor past its bytes.
  void CopyEntries() {
    for (const PayloadEntry entry : payload_) {
      const std::string target = TargetPath(paths_, entry.name);
      switch (ClassifyTarget(target)) {
        case EntryAction::MainStaging:
          held_.reset();
          WriteStaged(entry, paths_.mainStaging);
          mainStaged_ = true;
          break;
        case EntryAction::SecondStaging:
          WriteStaged(entry, paths_.secondStaging);
          secondStaged_ = true;
          break;
        case EntryAction::Skip:
          ++report_.skipped;
          log_.Format("Übersprungen: %s (%s)", target.c_str(), SkipReason(target));
          break;
        case EntryAction::Ordinary:
          WriteOrdinary(entry, target);
          break;
      }
    }
  }

  platform::OpenResult CreateForWriting(const std::string& path) {
    return sys_.files.Open(path, platform::kGenericRead | platform::kGenericWrite,
                           platform::kFileShareRead | platform::kFileShareWrite, platform::kCreateAlways);
  }

  // The executables go to their staging files in one write each; they are
  // renamed into place only after every entry has been written.
  void WriteStaged(const PayloadEntry& entry, const std::string& staging) {
    const std::uint32_t startMs = sys_.system.TickCount();
    MakeWritable(sys_, staging);
    RemoveReporting(staging);
    platform::OpenResult created = CreateForWriting(staging);
    if (!created.file) {
      AbortWith("Die Datei %s konnte nicht erzeugt werden\nFehlerart: %s", staging.c_str(),
                SystemText(created.error).c_str());
    }
    std::uint32_t written = 0;
    if (const Error error = created.file->Write(entry.data, entry.size, written); error != platform::kErrorSuccess) {
      AbortWith("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s", staging.c_str(),
                SystemText(error).c_str());
    }
    progress_.Advance(entry.size);
    run_.CountWritten(written);
    if (written != entry.size) {
      AbortWith("Die Datei %s konnte nicht komplett geschrieben werden\n %d != %d", staging.c_str(),
                static_cast<int>(entry.size), static_cast<int>(written));
    }
    LogWritten(staging, written, startMs);
  }

  void LogWritten(const std::string& path, std::uint32_t bytes, std::uint32_t startMs) {
    ++report_.written;
    log_.Format("Geschrieben: %s, %u Bytes, %u ms", path.c_str(), static_cast<unsigned>(bytes),
                static_cast<unsigned>(sys_.system.TickCount() - startMs));
  }

  // What one look at the target tells before it is replaced.
  enum class OldTarget { Absent, Writable, Unknown };

  // A file that is not there needs neither the probe of MakeWritable nor
  // the delete, which could only report it missing; each costs a scan of
  // the folder. A file in a folder this run created, not written before in
  // this run, cannot be there; elsewhere one attribute read tells. The same
  // read shows a file that is writable as it is, which MakeWritable could
  // only confirm (most of an update replaces such files). A missing folder
  // (3), a read-only file or a folder in its place take the designed way.
  OldTarget LookAtOldTarget(const std::string& target) {
    if (writtenTargets_.count(UpperCased(target)) != 0) return OldTarget::Unknown;
    if (createdFolders_.count(UpperCased(FolderOf(target))) != 0) return OldTarget::Absent;
    std::uint32_t attributes = 0;
    const Error error = sys_.files.GetAttributes(target, attributes);
    if (error == platform::kErrorFileNotFound) return OldTarget::Absent;
    const std::uint32_t notPlain = platform::kAttributeReadOnly | platform::kAttributeDirectory;
    if (error == platform::kErrorSuccess && (attributes & notPlain) == 0) return OldTarget::Writable;
    return OldTarget::Unknown;
  }

  void WriteOrdinary(const PayloadEntry& entry, const std::string& target) {
    const std::uint32_t startMs = sys_.system.TickCount();
    const OldTarget old = LookAtOldTarget(target);
    if (old == OldTarget::Unknown && !MakeWritable(sys_, target)) {
      AbortWith("Keine Berechtigung die Datei %s zu ersetzen, da schreibgeschützt!\n", target.c_str());
    }
    if (old != OldTarget::Absent) RemoveOldFile(target);
    writtenTargets_.insert(UpperCased(target));
    platform::OpenResult created = CreateForWriting(target);
    if (!created.file) {
      log_.Format("Nicht zu erzeugen (Fehler %u): %s", created.error, target.c_str());
      const std::string text =
          FormatText("Keine Berechtigung die Datei %s zu erzeugen!\nInstallation unvollständig!", target.c_str());
      if (ContainsMarker(target, "\\BIN\\")) AbortWith("%s", text.c_str());
      // Outside the program folders a missing file is passed over.
      ++report_.passedOver;
      progress_.Flush();
      ShowError(sys_, "%s", text.c_str());
      return;
    }
    const std::uint32_t written = WriteChunks(*created.file, entry, target);
    if (written != entry.size) {
      AbortWith("Die Datei %s konnte nicht kompelett geschrieben werden\n %d != %d", target.c_str(),
                static_cast<int>(entry.size), static_cast<int>(written));
    }
    LogWritten(target, written, startMs);
  }

  // Deletes the old target, creating its folders when they are missing; a
  // file that stays (held open by another program) is offered for retry.
  void RemoveOldFile(const std::string& target) {
    for (;;) {
      if (TryRemoveFile(sys_, target)) return;
      const auto slash = target.rfind('\\');
      if (slash != std::string::npos && slash != 0 &&
          sys_.files.CreateFolderTree(target.substr(0, slash)) == platform::kErrorSuccess)
        createdFolders_.insert(UpperCased(target.substr(0, slash)));
      Error error = platform::kErrorSuccess;
      if (TryRemoveFile(sys_, target, &error)) return;
      log_.Format("Nicht zu löschen (Fehler %u): %s", error, target.c_str());
      FormatErrorText("Die Datei %s konnte nicht gelöscht werden\nFalls die Datei geöffnet ist, bitte schließen.",
                      target.c_str());
      if (!AskRetry(target)) return;  // create it anyway
    }
  }

  // Writes the entry straight from the container; returns the bytes that
  // reached the file. A failed write may have written part of its piece
  // (on a network share): those bytes stay, and a retry goes on after them.
  // A cancel ends the pass under a bin folder and stops this entry elsewhere.
  std::uint32_t WriteChunks(platform::File& file, const PayloadEntry& entry, const std::string& target) {
    std::uint32_t written = 0;
    std::uint32_t offset = 0;
    while (offset < entry.size) {
      const std::uint32_t chunk = std::min(kWriteChunkSize, entry.size - offset);
      std::uint32_t chunkWritten = 0;
      const Error error = file.Write(entry.data + offset, chunk, chunkWritten);
      chunkWritten = std::min(chunkWritten, chunk);
      written += chunkWritten;
      if (error == platform::kErrorSuccess) {
        // A short count despite success (a disk that just filled up) shows
        // in the completeness check after the loop.
        offset += chunk;
        progress_.Advance(chunk);
        run_.CountWritten(chunkWritten);
        continue;
      }
      offset += chunkWritten;
      progress_.Advance(chunkWritten);
      run_.CountWritten(chunkWritten);
      log_.Format("Nicht zu schreiben (Fehler %u) nach %u Bytes: %s", error, static_cast<unsigned>(written),
                  target.c_str());
      const std::string reason = SystemText(error);
      FormatErrorText("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s\n"
                      "Falls die Datei geöffnet ist, bitte schließen",
                      target.c_str(), reason.c_str());
      if (AskRetry(target)) continue;
      if (ContainsMarker(target, "\\BIN\\")) {
        AbortWith("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s\nInstallation unvollständig!",
                  target.c_str(), reason.c_str());
      }
      break;
    }
    return written;
  }

  void RenameStaged() {
    held_.reset();
    RenameIntoPlace(mainStaged_, paths_.mainStaging, paths_.mainExe);
    RenameIntoPlace(secondStaged_, paths_.secondStaging, paths_.secondExe);
  }

  // An executable is only replaced by a staging file this pass wrote
  // completely; without one the installed program stays as it is.
  void RenameIntoPlace(bool staged, const std::string& staging, const std::string& exe) {
    if (!staged) return;
    RemoveReporting(exe);
    if (const Error error = sys_.files.Move(staging, exe); error != platform::kErrorSuccess) {
      log_.Format("Nicht umzubenennen (Fehler %u): %s -> %s", error, staging.c_str(), exe.c_str());
      AbortWith("Keine Berechtigung die Datei %s zu umzubennen\n", staging.c_str());
    }
    log_.Format("Umbenannt: %s -> %s", staging.c_str(), exe.c_str());
  }

  const UpdateDialogState& dlg_;
  const RunOptions& options_;
  RunState& run_;
  Platform& sys_;
  const PayloadContainer& payload_;
  RunLog& log_;
  PassReport& report_;
  ProgressBar progress_;
  InstallPaths paths_;
  std::unique_ptr<platform::File> held_;  // the main executable, open since the in-use check
  std::set<std::string> createdFolders_;  // upper-cased, made by this run, so new and empty at first
  std::set<std::string> writtenTargets_;  // upper-cased
  bool mainStaged_ = false;
  bool secondStaged_ = false;
};

}  // namespace

InstallPaths RunInstallPass(const UpdateDialogState& dlg, const RunOptions& options, RunState& run, Platform& sys,
                            const PayloadContainer& payload, RunLog& log, PassReport& report) {
  return InstallPass(dlg, options, run, sys, payload, log, report).Run();
}
