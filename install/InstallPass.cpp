#include "install/InstallPass.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/Globals.h"
#include "app/InstallDir.h"
#include "install/FileOps.h"
#include "install/InstallPaths.h"
#include "payload/NameTests.h"
#include "res/resource.h"
#include "ui/ErrorReport.h"
#include "ui/ProcessDetection.h"

using platform::Error;
using platform::Platform;

namespace {

// Room for any directory the registry may name; one that is too long for the
// pass is refused with its own message, not taken for a missing product.
constexpr std::size_t kInstallDirBufferSize = 32768;

// Holds m_bCopying for the pass, also when it ends by an abort, so the
// dialog refuses a close by the user while files are being written.
class CopyingFlag {
 public:
  explicit CopyingFlag(UpdateDialogState& dlg) : dlg_(dlg) { dlg_.m_bCopying = 1; }
  ~CopyingFlag() { dlg_.m_bCopying = 0; }
  CopyingFlag(const CopyingFlag&) = delete;
  CopyingFlag& operator=(const CopyingFlag&) = delete;

 private:
  UpdateDialogState& dlg_;
};

class InstallPass {
 public:
  InstallPass(UpdateDialogState& dlg, Platform& sys, const PayloadContainer& payload)
      : dlg_(dlg), sys_(sys), payload_(payload) {}

  void run() {
    WaitForProductPrograms(dlg_, sys_);
    CopyingFlag copying(dlg_);
    locateInstallation();
    checkPathLimits();
    checkMainNotInUse();
    prepareProgress();
    copyEntries();
    if (isFullUpdate()) renameStaged();
  }

 private:
  bool isFullUpdate() const { return !dlg_.m_bCatalogPayload && !dlg_.m_bCadSetup; }

  [[noreturn]] void abort() { AbortWorker(dlg_, sys_); }

  std::string systemText(Error error) { return GetSystemErrorText(sys_, error); }

  void locateInstallation() {
    std::vector<char> buffer(kInstallDirBufferSize, '\0');
    if (!FindInstallDir(sys_, buffer.data(), buffer.size())) {
      FormatErrorText("Kein Kalmtor-Programm zum Updaten gefunden!");
      abort();
    }
    paths_ = MakeInstallPaths(std::string(buffer.data()));
  }

  // Refuses the whole update before anything is opened or written, so an
  // installation never ends half-updated because of one path.
  void checkPathLimits() {
    const std::string tooLong = FindTooLongPath(paths_, payload_);
    if (tooLong.empty()) return;
    FormatErrorText("Der Pfad %s ist zu lang (%d Zeichen, erlaubt sind höchstens %d)!\n"
                    "Das Update wurde abgebrochen, es wurde keine Datei verändert.",
                    tooLong.c_str(), static_cast<int>(tooLong.size()), static_cast<int>(kMaxInstallPathLength));
    abort();
  }

  void checkMainNotInUse() {
    if (dlg_.m_bNoProcessList || !isFullUpdate()) return;
    ReplaceCheck check;
    do {
      check = OpenForReplace(sys_, paths_.mainExe);
    } while (check.retry);
    if (!check.file) {
      FormatErrorText("Keine Berechtigung die Datei %s zu öffnen\n", paths_.mainExe.c_str());
      abort();
    }
    held_ = std::move(check.file);
  }

  void prepareProgress() {
    sys_.ui.showControl(IDC_PROGRESS, true);
    sys_.ui.sendToControl(IDC_PROGRESS, platform::kPbmSetRange32, 0, static_cast<std::intptr_t>(payload_.totalSize()));
    done_ = 0;
    sys_.ui.sendToControl(IDC_PROGRESS, platform::kPbmSetPos, 0, 0);
  }

  // Every successful write moves the bar, sent synchronously.
  void advanceProgress(std::uint32_t bytes) {
    done_ += bytes;
    sys_.ui.sendToControl(IDC_PROGRESS, platform::kPbmSetPos, done_, 0);
  }

  // The walk hands out each entry's data at the running offset, so a skipped
  // or passed-over entry still moves the cursor past its bytes.
  void copyEntries() {
    for (const PayloadEntry entry : payload_) {
      const std::string target = TargetPath(paths_, entry.name);
      if (ContainsMarker(target, "KALMTOR.EXE")) {
        held_.reset();
        writeStaged(entry, paths_.mainStaging);
        mainStaged_ = true;
      } else if (ContainsMarker(target, "OSTREL.EXE")) {
        writeStaged(entry, paths_.secondStaging);
        secondStaged_ = true;
      } else if (ContainsMarker(target, "Dokumente") && g_bSkipDokumente) {
        continue;
      } else if (ContainsMarker(target, "Fotoaufmass") && g_bSkipFotoaufmass) {
        continue;
      } else if (ContainsMarker(target, "bin\\DIN18599") && g_bSkipDin18599) {
        continue;
      } else {
        writeOrdinary(entry, target);
      }
    }
  }

  platform::OpenResult createForWriting(const std::string& path) {
    return sys_.files.open(path, platform::kGenericRead | platform::kGenericWrite,
                           platform::kFileShareRead | platform::kFileShareWrite, platform::kCreateAlways);
  }

  // The executables go to their staging files in one write each; they are
  // renamed into place only after every entry has been written.
  void writeStaged(const PayloadEntry& entry, const std::string& staging) {
    MakeWritable(sys_, staging);
    RemoveFile(sys_, staging, true);
    platform::OpenResult created = createForWriting(staging);
    if (!created.file) {
      FormatErrorText("Die Datei %s konnte nicht erzeugt werden\nFehlerart: %s", staging.c_str(),
                      systemText(created.error).c_str());
      abort();
    }
    std::uint32_t written = 0;
    if (const Error error = created.file->write(entry.data, entry.size, written); error != platform::kErrorSuccess) {
      FormatErrorText("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s", staging.c_str(),
                      systemText(error).c_str());
      abort();
    }
    advanceProgress(entry.size);
    if (written != entry.size) {
      FormatErrorText("Die Datei %s konnte nicht komplett geschrieben werden\n %d != %d", staging.c_str(),
                      static_cast<int>(entry.size), static_cast<int>(written));
      abort();
    }
  }

  void writeOrdinary(const PayloadEntry& entry, const std::string& target) {
    if (!MakeWritable(sys_, target)) {
      FormatErrorText("Keine Berechtigung die Datei %s zu ersetzen, da schreibgeschützt!\n", target.c_str());
      abort();
    }
    removeOldFile(target);
    platform::OpenResult created = createForWriting(target);
    if (!created.file) {
      FormatErrorText("Keine Berechtigung die Datei %s zu erzeugen!\nInstallation unvollständig!", target.c_str());
      if (ContainsMarker(target, "\\BIN\\")) abort();
      // Outside the program folders a missing file is passed over.
      ReportError(dlg_, sys_, false);
      return;
    }
    const std::uint32_t written = writeChunks(*created.file, entry, target);
    if (written != entry.size) {
      FormatErrorText("Die Datei %s konnte nicht kompelett geschrieben werden\n %d != %d", target.c_str(),
                      static_cast<int>(entry.size), static_cast<int>(written));
      abort();
    }
  }

  // Deletes the old target, creating its folders when they are missing; a
  // file that stays (held open by another program) is offered for retry.
  void removeOldFile(const std::string& target) {
    for (;;) {
      if (RemoveFile(sys_, target, false)) return;
      const auto slash = target.rfind('\\');
      if (slash != std::string::npos && slash != 0) sys_.files.createDirectoryTree(target.substr(0, slash));
      if (RemoveFile(sys_, target, false)) return;
      FormatErrorText("Die Datei %s konnte nicht gelöscht werden\nFalls die Datei geöffnet ist, bitte schließen.",
                      target.c_str());
      if (DlgMessageBox(sys_, g_strErrorText, "Datei kopieren", platform::kMbRetryCancel) != platform::kIdRetry)
        return;  // try to create it anyway
    }
  }

  // Writes the entry straight from the container; returns the bytes the
  // system reported written. A failed piece may be retried; a cancel ends
  // the pass under a bin folder and stops this entry elsewhere.
  std::uint32_t writeChunks(platform::File& file, const PayloadEntry& entry, const std::string& target) {
    std::uint32_t written = 0;
    std::uint32_t offset = 0;
    while (offset < entry.size) {
      const std::uint32_t chunk = std::min(kWriteChunkSize, entry.size - offset);
      std::uint32_t chunkWritten = 0;
      const Error error = file.write(entry.data + offset, chunk, chunkWritten);
      if (error == platform::kErrorSuccess) {
        offset += chunk;
        written += chunkWritten;
        advanceProgress(chunk);
        continue;
      }
      const std::string reason = systemText(error);
      FormatErrorText("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s\n"
                      "Falls die Datei geöffnet ist, bitte schließen",
                      target.c_str(), reason.c_str());
      if (DlgMessageBox(sys_, g_strErrorText, "Datei kopieren", platform::kMbRetryCancel) == platform::kIdRetry)
        continue;
      if (ContainsMarker(target, "\\BIN\\")) {
        FormatErrorText("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s\nInstallation unvollständig!",
                        target.c_str(), reason.c_str());
        abort();
      }
      break;
    }
    return written;
  }

  void renameStaged() {
    held_.reset();
    renameIntoPlace(mainStaged_, paths_.mainStaging, paths_.mainExe);
    renameIntoPlace(secondStaged_, paths_.secondStaging, paths_.secondExe);
  }

  // An executable is only replaced by a staging file this pass wrote
  // completely; without one the installed program stays as it is.
  void renameIntoPlace(bool staged, const std::string& staging, const std::string& exe) {
    if (!staged) return;
    RemoveFile(sys_, exe, true);
    if (sys_.files.moveFile(staging, exe) != platform::kErrorSuccess) {
      FormatErrorText("Keine Berechtigung die Datei %s zu umzubennen\n", staging.c_str());
      abort();
    }
  }

  UpdateDialogState& dlg_;
  Platform& sys_;
  const PayloadContainer& payload_;
  InstallPaths paths_;
  std::unique_ptr<platform::File> held_;  // the main executable, open since the in-use check
  std::uint32_t done_ = 0;
  bool mainStaged_ = false;
  bool secondStaged_ = false;
};

}  // namespace

void RunInstallPass(UpdateDialogState& dlg, Platform& sys, const PayloadContainer& payload) {
  InstallPass(dlg, sys, payload).run();
}
