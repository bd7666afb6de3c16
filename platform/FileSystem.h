#pragma once
// Files and folders as the Updater's logic sees them. Paths are code page
// 1252 bytes; every call reports the Win32 error code of the failed operation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Errors.h"

namespace platform {

// CreateFileA access, share and disposition values.
inline constexpr std::uint32_t kGenericRead = 0x80000000u;
inline constexpr std::uint32_t kGenericWrite = 0x40000000u;
inline constexpr std::uint32_t kFileAppendData = 0x4;  // every write goes to the end of the file
inline constexpr std::uint32_t kFileShareRead = 0x1;
inline constexpr std::uint32_t kFileShareWrite = 0x2;
inline constexpr std::uint32_t kFileShareDelete = 0x4;  // others may rename or delete it while it is open
inline constexpr std::uint32_t kFileReadAttributes = 0x80;  // enough for Facts and FinalPath
inline constexpr std::uint32_t kReadControl = 0x20000;      // enough for Security
inline constexpr std::uint32_t kCreateNew = 1;  // fails with 80 when the name exists, also as a link
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenExisting = 3;
inline constexpr std::uint32_t kOpenAlways = 4;  // opens the file, creating it when it is missing

// File attribute bits.
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeDirectory = 0x10;
inline constexpr std::uint32_t kAttributeNormal = 0x80;
inline constexpr std::uint32_t kAttributeReparsePoint = 0x400;

// GetFileType values.
inline constexpr std::uint32_t kFileTypeUnknown = 0;
inline constexpr std::uint32_t kFileTypeDisk = 1;
inline constexpr std::uint32_t kFileTypeChar = 2;
inline constexpr std::uint32_t kFileTypePipe = 3;

// What GetFileInformationByHandle tells of an open file.
struct FileFacts {
  std::uint32_t attributes = 0;
  std::uint32_t links = 0;
  std::uint64_t size = 0;
  // The volume's serial number and the file's index on it: together they
  // name one file or folder, whatever its name is now.
  std::uint32_t volume = 0;
  std::uint64_t index = 0;
};

// What the security descriptor of an open file or folder says about who may
// change it.
struct SecurityFacts {
  // Owned by the Administrators group, by SYSTEM, by the account this
  // process runs as, or by the owner it gives the files it creates.
  bool trustedOwner = false;
  // An entry allows someone else than those to write, append, delete, or
  // change the entries or the owner.
  bool othersMayWrite = false;
  // The list is protected: nothing a parent passes on comes in.
  bool protectedList = false;
};

// One entry of a folder listing.
struct FolderEntry {
  std::string name;  // the last part only, as the folder spells it
  std::uint32_t attributes = 0;
};

// Part of a file mapped into memory for reading; destroying it unmaps it.
class MappedBytes {
 public:
  virtual ~MappedBytes() = default;
  virtual const std::uint8_t* Bytes() const = 0;
};

// An open file; destroying it closes the handle.
class File {
 public:
  virtual ~File() = default;
  // WriteFile: one synchronous write of `size` bytes at the file position.
  // `written` receives the count the system reported, also on failure: a
  // write may report success with fewer bytes (a disk that just filled up)
  // or fail after part of the bytes reached the file (a network share).
  // Fails with the system's code, e.g. 112 (disk full), 33 (lock violation).
  virtual Error Write(const void* data, std::uint32_t size, std::uint32_t& written) = 0;
  // ReadFile: one synchronous read of at most `size` bytes from the file
  // position; `read` receives the count, 0 at the end of the file. Fails
  // with 5 on a file opened without read access.
  virtual Error Read(void* data, std::uint32_t size, std::uint32_t& read) = 0;
  // ReadFile at `offset` (an OVERLAPPED position on a synchronous handle):
  // at most `size` bytes from there, `read` receives the count, 0 at or past
  // the end; the file position ends behind the bytes read. Fails with 5 on a
  // file opened without read access. For reading an old file out of order,
  // as a patch does.
  virtual Error ReadAt(std::uint64_t offset, void* data, std::uint32_t size, std::uint32_t& read) = 0;
  // FlushFileBuffers: what was written reaches the disk before the call
  // returns. Fails with 5 on a file opened without write access.
  virtual Error Flush() = 0;

  // GetFileType: kFileTypeDisk for a file, kFileTypeChar for a device such
  // as NUL or CON, kFileTypePipe for a pipe. Never fails: kFileTypeUnknown
  // when the system cannot tell.
  virtual std::uint32_t Type() = 0;

  // GetFileInformationByHandle: attributes (a reparse point shows
  // kAttributeReparsePoint when it was opened as itself), the number of
  // names (hard links) and the size. Fails with the system's code (1 or 6
  // for a device or a pipe); `facts` is then left alone.
  virtual Error Facts(FileFacts& facts) = 0;

  // GetFileInformationByHandleEx with FileBasicInfo, looked up in kernel32
  // at run time (Vista and later): the attributes as Facts gives them. Facts
  // also asks for the volume's serial number, which costs Wine about 0.3 ms
  // a call; this costs next to nothing. Fails with 127 where the system has
  // no such call (so a caller asks Facts instead), else with the call's code
  // (1 or 6 for a device or a pipe); `attributes` is then left alone.
  virtual Error Attributes(std::uint32_t& attributes) {
    (void)attributes;
    return kErrorProcNotFound;
  }

  // GetFileInformationByHandleEx with FileStandardInfo, looked up as
  // Attributes is: the size and the number of names (hard links), as Facts
  // gives them. Fails as Attributes does; `size` and `links` are then left
  // alone.
  virtual Error SizeAndLinks(std::uint64_t& size, std::uint32_t& links) {
    (void)size;
    (void)links;
    return kErrorProcNotFound;
  }

  // GetFinalPathNameByHandleA, looked up in kernel32 at run time (Vista and
  // later): the path with every link on the way resolved, as
  // "\\?\C:\Folder\Name" or "\\?\UNC\server\share\...". Fails with 127
  // where the system has no such call, else with the call's code; `path`
  // is then left alone.
  virtual Error FinalPath(std::string& path) = 0;

  // GetSecurityInfo for the owner and the access list, on a handle opened
  // with kReadControl, and the process token's account and default owner
  // (GetTokenInformation, TokenUser and TokenOwner). Fails with the first failed call's
  // code (5 without kReadControl); `facts` is then left alone.
  virtual Error Security(SecurityFacts& facts) = 0;

  // CreateFileMappingA (PAGE_READONLY) and MapViewOfFile (FILE_MAP_READ):
  // `size` bytes from `offset` (a multiple of 64 KiB) as memory, which the
  // system pages in as it is read: an old file read out of order without a
  // call per piece. The view outlives neither the file nor its content: a
  // caller that needs the bytes to stay opens the file without write
  // sharing. Fails with 8 when no address space is left, 5 on a file opened
  // without read access, 1006 for an empty file; a range past its end fails
  // with the code the system gives (5 or 87).
  virtual Error MapForReading(std::uint64_t offset, std::size_t size, std::unique_ptr<MappedBytes>& view) = 0;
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
  // program without sharing. Access kFileAppendData with kOpenAlways
  // appends to a file, creating it first when it is missing (a log).
  // kGenericRead with share kFileShareRead holds a file against any writer
  // until the file object goes away (a program checked before it starts). Fails
  // with a null file and the system's code:
  // 2 (no such file), 3 (no such folder), 5 (access denied, read-only file
  // opened for writing), 32 (held by another program), 112 (disk full).
  virtual OpenResult Open(const std::string& path, std::uint32_t access, std::uint32_t share,
                          std::uint32_t disposition) = 0;

  // As Open, with FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link or junction
  // at `path` is opened as itself, never followed, so the caller can see
  // what it opened (File::Type, File::Facts) before writing a byte. Fails
  // as Open does; 80 for kCreateNew on a name that exists.
  virtual OpenResult OpenNoFollow(const std::string& path, std::uint32_t access, std::uint32_t share,
                                  std::uint32_t disposition) = 0;

  // CreateFileA for kGenericRead (its security readable too; Wine enforces
  // the sharing of a folder handle only with read access) with
  // FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT and
  // kOpenExisting: a folder, or a junction or link as itself, never
  // followed (a file opens too: Facts tells). Held without kFileShareDelete
  // in `share`, nobody can rename, delete or replace it while the handle
  // lives. Fails with 2, 3, 5, or 32 when a holder shares no such access.
  virtual OpenResult OpenFolder(const std::string& path, std::uint32_t share) = 0;

  // GetFileAttributesA / SetFileAttributesA; fail with 2 or 3 for a missing
  // path, 5 when access is denied.
  virtual Error GetAttributes(const std::string& path, std::uint32_t& attributes) = 0;
  virtual Error SetAttributes(const std::string& path, std::uint32_t attributes) = 0;

  // GetFileAttributesExA: the file's size in bytes. Fails with 2 or 3 for a
  // missing path; `size` is then left alone.
  virtual Error FileSize(const std::string& path, std::uint64_t& size) = 0;

  // FindFirstFileA on one path without wildcards, then FindClose: the
  // attributes and the last part of the name as the folder spells it
  // ("Kalmtor.exe" for a path ending in "KALMTOR.EXE"). Fails with 2 or 3
  // for a missing path.
  virtual Error FindFile(const std::string& path, std::uint32_t& attributes, std::string& name) = 0;

  // FindFirstFileA and FindNextFileA on "<folder>\\*": every entry of the
  // folder but "." and "..", names as the folder spells them, in the order
  // the system gives. One call for a whole folder where FindFile costs one
  // search per name. Fails with 2 or 3 for a missing folder, 5 when access
  // is denied, or the code a later FindNextFileA failed with; `entries` is
  // then empty.
  virtual Error ListFolder(const std::string& folder, std::vector<FolderEntry>& entries) = 0;

  // Whether two threads may call this file system at once. The system's file
  // functions take that; a stand-in in tests may not.
  virtual bool TakesCallsFromTwoThreads() const = 0;

  // GetDiskFreeSpaceExA: the bytes the calling user may still write on the
  // volume that holds `folder` (an existing folder). Fails with the system's
  // code (3 for a missing folder); `bytes` is then left alone.
  virtual Error FreeSpace(const std::string& folder, std::uint64_t& bytes) = 0;

  // DeleteFileA. Fails with 2 (no such file), 3 (no such folder), 5 (read-only
  // or access denied), 32 (held by another program).
  virtual Error Delete(const std::string& path) = 0;

  // MoveFileA: renames a file; fails with 183 when `to` already exists (it
  // never overwrites), 2 when `from` is missing, 32 when either is held.
  virtual Error Move(const std::string& from, const std::string& to) = 0;

  // CopyFileA, overwriting `to` when it exists. Made in steps: `to` made
  // empty, then written, so a stop in between leaves part of it. Fails with
  // 2 when `from` is missing, 3 when a folder is, 5 when `to` is read-only,
  // 32 when `to` is held, or `from` is held by a writer or without sharing
  // for reading (a reader that shares reading does not stop the copy).
  virtual Error Copy(const std::string& from, const std::string& to) = 0;

  // RemoveDirectoryA: an empty folder. Fails with 145 when it is not empty,
  // 2 or 3 when it is missing, 267 when `path` is a file, 32 when held.
  virtual Error RemoveFolder(const std::string& path) = 0;

  // CreateDirectoryA: one folder, its parent must exist. Fails with 183 when
  // it exists, 3 when the parent is missing, 206 for a path of 248
  // characters or more.
  virtual Error CreateFolder(const std::string& path) = 0;

  // SHCreateDirectory: the folder with all missing parents, the path turned
  // into UTF-16 with the thread's ANSI code page. Fails with 183 when it
  // exists, 206 for a path the system cannot create, 5 when access is denied.
  virtual Error CreateFolderTree(const std::string& path) = 0;
};

}  // namespace platform
