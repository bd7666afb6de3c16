/*
 * Carries out the copy's per-target file operations through the run's shared platform, log,
 * progress bar, folder checker and pass ends. Creating a file first tries create-new and truncates
 * an existing name only after the link check has passed. Writing and deleting loop through a
 * RetryLoop that logs failures and asks the user whether to try again. The progress bar is flushed
 * before each prompt.
 */
#include "install/TargetFiles.h"

#include <algorithm>
#include <memory>

#include "core/ErrorReport.h"
#include "core/RetryPrompt.h"
#include "core/TextFormat.h"
#include "install/FileOps.h"
#include "payload/NameTests.h"

using platform::Error;

platform::OpenResult TargetFiles::CreateForWriting(const std::string& path) {
  constexpr std::uint32_t kAccess = platform::kGenericRead | platform::kGenericWrite;
  constexpr std::uint32_t kShare = platform::kFileShareRead | platform::kFileShareWrite;
  platform::OpenResult created = sys_.files.Open(path, kAccess, kShare, platform::kCreateNew);
  if (created.file) return created;
  // Never through a link or a second name: held while it is truncated,
  // the name stays on the plain file checked. A name that is free (or
  // cannot be looked at) keeps the creation's own error.
  std::unique_ptr<platform::File> checked;
  // `checked` keeps the existing file open through the create-or-truncate open below, which is
  // what keeps the name on the file that was checked.
  const LinkCheck check = folders_.CheckFile(path, &checked);
  ends_.CheckPlain(check);
  if (!check.Passed()) return created;
  return sys_.files.Open(path, kAccess, kShare, platform::kCreateAlways);
}

std::uint32_t TargetFiles::WriteChunks(platform::File& file, const PayloadEntry& entry, const std::string& target) {
  std::uint32_t written = 0;
  std::uint32_t offset = 0;
  RetryLoop loop(sys_, log_, target);
  while (offset < entry.size) {
    const std::uint32_t chunk = std::min(kWriteChunkSize, entry.size - offset);
    std::uint32_t chunkWritten = 0;
    const Error error = file.Write(entry.data + offset, chunk, chunkWritten);
    // Clamping the reported count to the piece size keeps `offset` and `written` from running past
    // the entry, even if the platform reports more.
    chunkWritten = std::min(chunkWritten, chunk);
    written += chunkWritten;
    if (error == platform::kErrorSuccess) {
      // A short count despite success (a disk that just filled up) shows
      // in the completeness check after the loop.
      offset += chunk;
      progress_.Advance(chunk);
      run_.CountWritten(chunkWritten);
      loop.Succeeded();
      continue;
    }
    // Only the bytes that landed move the offset. If 40000 of a 65536-byte piece reached the file,
    // the next write starts 40000 bytes further on.
    offset += chunkWritten;
    progress_.Advance(chunkWritten);
    run_.CountWritten(chunkWritten);
    if (loop.Failed(error))
      log_.Format("Nicht zu schreiben (Fehler %u) nach %u Bytes: %s", error, static_cast<unsigned>(written),
                  target.c_str());
    const std::string reason = GetSystemErrorText(sys_, error);
    const std::string text = FormatText(
        "Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s\nFalls die Datei geöffnet ist, bitte schließen",
        target.c_str(), reason.c_str());
    progress_.Flush();
    if (loop.AskRetry(text)) continue;
    if (ContainsMarker(target, "\\BIN\\")) {
      ends_.Abort("Die Datei %s konnte nicht geschrieben werden\nFehlerart: %s\nInstallation unvollständig!",
                  target.c_str(), reason.c_str());
    }
    break;
  }
  return written;
}

void TargetFiles::RemoveOldFile(const std::string& target, const std::string& installDir,
                                std::set<std::string>& created) {
  RetryLoop loop(sys_, log_, target);
  for (;;) {
    // The first attempt creates no folders; they are made only when this fails.
    if (TryRemoveFile(sys_, target)) return loop.Succeeded();
    const auto slash = target.rfind('\\');
    // With no backslash, or only a leading one, there is no parent folder to create.
    if (slash != std::string::npos && slash != 0) {
      const LinkCheck made = folders_.CreateDown(installDir, target.substr(0, slash));
      ends_.CheckPlain(made);
      // A folder is recorded, upper-cased, only when CreateDown passed, so `created` names folders
      // this call made.
      if (made.Passed()) created.insert(UpperCased(target.substr(0, slash)));
    }
    Error error = platform::kErrorSuccess;
    if (TryRemoveFile(sys_, target, &error)) return loop.Succeeded();
    if (loop.Failed(error)) log_.Format("Nicht zu löschen (Fehler %u): %s", error, target.c_str());
    const std::string text = FormatText(
        "Die Datei %s konnte nicht gelöscht werden\nFalls die Datei geöffnet ist, bitte schließen.", target.c_str());
    progress_.Flush();
    if (!loop.AskRetry(text)) return;  // create it anyway
  }
}

bool TargetFiles::MakeCheckedWritable(const std::string& target) {
  std::unique_ptr<platform::File> checked;
  // `checked` stays open while the attribute changes, so MakeWritable acts on the plain file that
  // was checked.
  ends_.CheckPlain(folders_.CheckFile(target, &checked));
  return MakeWritable(sys_, target);
}
