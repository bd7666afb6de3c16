#pragma once
// Files and folders as the Updater's logic sees them. Paths are code page
// 1252 bytes; every call reports the Win32 error code of the failed operation.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Errors.h"

namespace platform {

// CreateFileA access, share and disposition values.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileShareRead = 0x1;
inline constexpr std::uint32_t kFileShareWrite = 0x2;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;

// File attribute bits.
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;

// An open file; destroying it closes the handle.
class File {
 public:
  virtual ~File() = default;
  // One synchronous write of `size` bytes. `written` receives the count the
  // system reported, also on failure.
  virtual Error write(const void* data, std::uint32_t size, std::uint32_t& written) = 0;
};

struct OpenResult {
  std::unique_ptr<File> file;  // null on failure
  Error error = kErrorSuccess;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // CreateFileA with FILE_ATTRIBUTE_NORMAL. Access 0 with share 0 and
  // kOpenExisting is the probe that succeeds even on a file held by another
  // program without sharing.
  virtual OpenResult open(const std::string& path, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition) = 0;

  // GetFileAttributesA; fails with the system's error for a missing path.
  virtual Error getAttributes(const std::string& path, std::uint32_t& attributes) = 0;
  virtual Error setAttributes(const std::string& path, std::uint32_t attributes) = 0;

  virtual Error deleteFile(const std::string& path) = 0;

  // Renames a file; fails when `to` already exists, never overwrites.
  virtual Error moveFile(const std::string& from, const std::string& to) = 0;

  // CreateDirectoryA: one folder, its parent must exist; 183 when it exists.
  virtual Error createDirectory(const std::string& path) = 0;

  // SHCreateDirectory: the folder with all missing parents, the path turned
  // into UTF-16 with the thread's ANSI code page.
  virtual Error createDirectoryTree(const std::string& path) = 0;
};

}  // namespace platform
