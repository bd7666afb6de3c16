#include "install/StagedProgram.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/RunLog.h"

namespace {

constexpr std::uint32_t kChunk = 64 * 1024;
constexpr platform::Error kErrorNotSupported = 50;

// The folder just made, held as itself, shows as a plain folder on the
// handle and by its path (Wine shows a linked folder only there).
platform::Error HoldNewFolder(platform::FileSystem& files, const std::string& folder,
                              std::unique_ptr<platform::File>& hold) {
  platform::OpenResult opened = files.OpenFolder(folder, platform::kFileShareRead | platform::kFileShareWrite);
  if (!opened.file) return opened.error;
  platform::FileFacts facts;
  std::uint32_t attributes = 0;
  if (const platform::Error error = opened.file->Facts(facts)) return error;
  if (const platform::Error error = files.GetAttributes(folder, attributes)) return error;
  const std::uint32_t both = facts.attributes | attributes;
  if ((both & platform::kAttributeReparsePoint) || !(facts.attributes & attributes & platform::kAttributeDirectory))
    return platform::kErrorAccessDenied;
  hold = std::move(opened.file);
  return platform::kErrorSuccess;
}

}  // namespace

std::unique_ptr<StagedProgram> StagedProgram::Stage(platform::Platform& sys, const PayloadContainer& payload,
                                                    std::uint32_t index, const std::string& fileName,
                                                    platform::Error& error) {
  if (payload.Delta(index).patch) {
    error = kErrorNotSupported;
    return nullptr;
  }
  const std::string base = AdminOnlyFolder(sys);
  if (base.empty()) {
    error = platform::kErrorAccessDenied;
    return nullptr;
  }
  error = platform::kErrorAlreadyExists;
  std::string folder;
  for (int number = 1; number <= kStagingFolderTries && error == platform::kErrorAlreadyExists; ++number) {
    folder = base + "\\Programm." + std::to_string(number);
    error = sys.security.CreateAdminOnlyFolder(folder);
  }
  if (error != platform::kErrorSuccess) return nullptr;
  std::unique_ptr<platform::File> folderHold;
  if ((error = HoldNewFolder(sys.files, folder, folderHold)) != platform::kErrorSuccess) {
    sys.files.RemoveFolder(folder);
    return nullptr;
  }
  std::unique_ptr<StagedProgram> staged(new StagedProgram(sys.files, folder, std::move(folderHold)));
  staged->path_ = folder + "\\" + fileName;
  const PayloadEntry entry = payload.Entry(index);
  if ((error = staged->Write(entry)) != platform::kErrorSuccess) return nullptr;
  if ((error = staged->HoldAndCompare(entry)) != platform::kErrorSuccess) return nullptr;
  return staged;
}

// Whatever lies in a staging folder was put there by an administrator:
// nobody else can create or write below <Windows>\Logs. Looked at where
// AdminOnlyFolder makes it, and nothing is made for the look.
void StagedProgram::RemoveLeftOver(platform::Platform& sys, RunLog& log) {
  const std::string windows = sys.system.WindowsFolder();
  if (windows.empty()) return;
  const std::string base = windows + "\\Logs\\QuentaUpdate";
  for (int number = 1; number <= kStagingFolderTries; ++number) {
    const std::string folder = base + "\\Programm." + std::to_string(number);
    std::vector<platform::FolderEntry> entries;
    const platform::Error listed = sys.files.ListFolder(folder, entries);
    // A run takes the first free number, so none lies past a free one.
    if (listed == platform::kErrorFileNotFound || listed == platform::kErrorPathNotFound) break;
    for (const platform::FolderEntry& entry : entries) sys.files.Delete(folder + "\\" + entry.name);
    if (sys.files.RemoveFolder(folder) == platform::kErrorSuccess)
      log.Format("Zurückgebliebenes Programmverzeichnis entfernt: %s", folder.c_str());
  }
}

StagedProgram::~StagedProgram() {
  fileHold_.reset();
  if (!path_.empty()) files_.Delete(path_);
  folderHold_.reset();
  files_.RemoveFolder(folder_);
}

platform::Error StagedProgram::Write(const PayloadEntry& entry) {
  platform::OpenResult created = files_.OpenNoFollow(path_, platform::kGenericWrite, 0, platform::kCreateNew);
  if (!created.file) return created.error;
  for (std::uint32_t done = 0; done < entry.size;) {
    const std::uint32_t size = std::min(kChunk, entry.size - done);
    std::uint32_t written = 0;
    if (const platform::Error error = created.file->Write(entry.data + done, size, written)) return error;
    if (written == 0) return platform::kErrorDiskFull;
    done += written;
  }
  return platform::kErrorSuccess;
}

platform::Error StagedProgram::HoldAndCompare(const PayloadEntry& entry) {
  // Read back through a handle that lets nobody write until the program has
  // started and ended: what starts is what was compared. A checksum would
  // not do; any file can be given any CRC32C.
  platform::OpenResult held = files_.Open(path_, platform::kGenericRead, platform::kFileShareRead,
                                          platform::kOpenExisting);
  if (!held.file) return held.error;
  std::vector<std::uint8_t> chunk(kChunk);
  std::uint64_t offset = 0;
  for (;;) {
    std::uint32_t read = 0;
    if (const platform::Error error = held.file->Read(chunk.data(), kChunk, read)) return error;
    if (read == 0) break;
    if (offset + read > entry.size || std::memcmp(chunk.data(), entry.data + offset, read) != 0)
      return platform::kErrorCrc;
    offset += read;
  }
  if (offset != entry.size) return platform::kErrorCrc;
  fileHold_ = std::move(held.file);
  return platform::kErrorSuccess;
}
