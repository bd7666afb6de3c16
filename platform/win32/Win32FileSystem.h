#pragma once
// Files and folders through the ANSI file functions of kernel32 and shell32.
#include "platform/FileSystem.h"

namespace platform {

class Win32FileSystem : public platform::FileSystem {
 public:
  // CreateFileA with FILE_ATTRIBUTE_NORMAL; the error is GetLastError.
  platform::OpenResult Open(const std::string& path, std::uint32_t access, std::uint32_t share,
                            std::uint32_t disposition) override;
  // CreateFileA with FILE_FLAG_OPEN_REPARSE_POINT.
  platform::OpenResult OpenNoFollow(const std::string& path, std::uint32_t access, std::uint32_t share,
                                    std::uint32_t disposition) override;
  // CreateFileA with FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT.
  platform::OpenResult OpenFolder(const std::string& path, std::uint32_t share) override;
  // GetFileAttributesA; INVALID_FILE_ATTRIBUTES reports GetLastError.
  platform::Error GetAttributes(const std::string& path, std::uint32_t& attributes) override;
  // SetFileAttributesA.
  platform::Error SetAttributes(const std::string& path, std::uint32_t attributes) override;
  // GetFileAttributesExA; the error is GetLastError.
  platform::Error FileSize(const std::string& path, std::uint64_t& size) override;
  // GetDiskFreeSpaceExA, the bytes free to the caller.
  platform::Error FreeSpace(const std::string& folder, std::uint64_t& bytes) override;
  // DeleteFileA: 5 for a read-only file, 32 for one held without sharing.
  platform::Error Delete(const std::string& path) override;
  // MoveFileA, which never replaces an existing target (183).
  platform::Error Move(const std::string& from, const std::string& to) override;
  // CopyFileA with overwriting allowed.
  platform::Error Copy(const std::string& from, const std::string& to) override;
  // CreateDirectoryA: one level, 183 when the folder exists.
  platform::Error RemoveFolder(const std::string& path) override;
  platform::Error FindFile(const std::string& path, std::uint32_t& attributes, std::string& name) override;
  platform::Error ListFolder(const std::string& folder, std::vector<platform::FolderEntry>& entries) override;
  bool TakesCallsFromTwoThreads() const override { return true; }
  platform::Error CreateFolder(const std::string& path) override;
  // SHCreateDirectory on the path turned into UTF-16 with the thread's ANSI
  // code page; returns the code SHCreateDirectory gave (183 when it exists).
  platform::Error CreateFolderTree(const std::string& path) override;
};

}  // namespace platform
