/*
 * Implements the file-system seam over the ANSI Win32 file, security and shell calls. Open,
 * OpenNoFollow and OpenFolder wrap a CreateFileA handle in a Win32File, which owns the handle and
 * closes it on destruction. Win32File reads, writes, describes and maps that handle, and checks
 * its owner and access list. Path-based calls such as GetAttributes, Delete or ListFolder use no
 * handle and return the system error code, or kErrorSuccess on success. Two kernel32 functions
 * that Windows XP lacks are looked up on first use in each method that needs them, and their
 * absence yields ERROR_PROC_NOT_FOUND.
 */
#include "platform/win32/Win32FileSystem.h"

#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <cstdint>
#include <vector>

namespace platform {

namespace {

// Turns a BOOL result into an error code: kErrorSuccess when it succeeded, otherwise the thread's
// last error, read right away before another call can change it.
platform::Error LastErrorUnless(BOOL succeeded) { return succeeded ? platform::kErrorSuccess : ::GetLastError(); }

using GetFinalPathNameByHandleAFn = DWORD(WINAPI*)(HANDLE file, LPSTR path, DWORD length, DWORD flags);

// Windows XP has no GetFinalPathNameByHandleA: kernel32 is asked at run time.
GetFinalPathNameByHandleAFn FinalPathFunction() {
  // GetModuleHandleA takes no reference, so nothing is freed later.
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  // A null address from GetProcAddress passes through unchanged, so callers take null to mean the
  // function is unavailable.
  return reinterpret_cast<GetFinalPathNameByHandleAFn>(
      reinterpret_cast<std::uintptr_t>(::GetProcAddress(kernel, "GetFinalPathNameByHandleA")));
}

using GetFileInformationByHandleExFn = BOOL(WINAPI*)(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                                      DWORD size);

// Windows XP has no GetFileInformationByHandleEx either.
GetFileInformationByHandleExFn InformationExFunction() {
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  // As in FinalPathFunction, a null result means the function cannot be used.
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<GetFileInformationByHandleExFn>(
      reinterpret_cast<std::uintptr_t>(::GetProcAddress(kernel, "GetFileInformationByHandleEx")));
}

// Rights that change a file or folder, its entries or who may change it.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                        FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL;

// Matches only the built-in Administrators group and the LocalSystem account.
bool IsAdministratorsOrSystem(PSID sid) {
  return ::IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || ::IsWellKnownSid(sid, WinLocalSystemSid);
}

// The process's own account (TokenUser) and the owner it gives what it
// creates (TokenOwner), kept in `buffers`.
struct ProcessSids {
  std::vector<BYTE> userBuffer;
  std::vector<BYTE> ownerBuffer;
  // user and owner point into the two buffers, so after ReadProcessSids fills them the buffers
  // must not be resized and the struct must not be copied.
  PSID user = nullptr;
  PSID owner = nullptr;
};

// The first call passes no buffer and only learns the needed size, so its failure is ignored. The
// second call fills the buffer. If no size came back, 64 bytes are tried so that the second call
// reports a real error.
DWORD ReadTokenPart(HANDLE token, TOKEN_INFORMATION_CLASS part, std::vector<BYTE>& buffer) {
  DWORD size = 0;
  ::GetTokenInformation(token, part, nullptr, 0, &size);
  buffer.resize(size > 0 ? size : 64);
  return ::GetTokenInformation(token, part, buffer.data(), static_cast<DWORD>(buffer.size()), &size)
             ? ERROR_SUCCESS
             : ::GetLastError();
}

// Both SIDs are read through one query-only token handle, which is closed on every path after it
// opens. On any error, user and owner stay null.
DWORD ReadProcessSids(ProcessSids& sids) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return ::GetLastError();
  DWORD error = ReadTokenPart(token, TokenUser, sids.userBuffer);
  if (error == ERROR_SUCCESS) error = ReadTokenPart(token, TokenOwner, sids.ownerBuffer);
  ::CloseHandle(token);
  if (error != ERROR_SUCCESS) return error;
  sids.user = reinterpret_cast<TOKEN_USER*>(sids.userBuffer.data())->User.Sid;
  sids.owner = reinterpret_cast<TOKEN_OWNER*>(sids.ownerBuffer.data())->Owner;
  return ERROR_SUCCESS;
}

// A null SID never matches. Otherwise the SID matches Administrators, SYSTEM, or this process's
// user or default owner. process must come from a successful ReadProcessSids.
bool IsTrusted(PSID sid, const ProcessSids& process) {
  return sid != nullptr && (IsAdministratorsOrSystem(sid) || ::EqualSid(sid, process.user) ||
                            ::EqualSid(sid, process.owner));
}

// A view of a file; unmapped when it goes away. The view keeps the mapping
// object alive on its own, so that handle is closed at once.
class Win32MappedBytes : public platform::MappedBytes {
 public:
  // view must be a base address returned by MapViewOfFile; this object takes over unmapping it.
  explicit Win32MappedBytes(const void* view) : view_(view) {}
  ~Win32MappedBytes() override { ::UnmapViewOfFile(view_); }
  Win32MappedBytes(const Win32MappedBytes&) = delete;
  Win32MappedBytes& operator=(const Win32MappedBytes&) = delete;
  // The first byte is the one at the offset given to MapForReading.
  const std::uint8_t* Bytes() const override { return static_cast<const std::uint8_t*>(view_); }

 private:
  const void* view_;
};

// An open file handle; closed when the file object goes away.
class Win32File : public platform::File {
 public:
  // Takes ownership of an open handle. The destructor closes it exactly once, which is why copying
  // is deleted.
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override { ::CloseHandle(handle_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  // Writes synchronously at the current file position. written reports the bytes actually written,
  // even when the call fails.
  platform::Error Write(const void* data, std::uint32_t size, std::uint32_t& written) override {
    DWORD count = 0;
    const BOOL succeeded = ::WriteFile(handle_, data, size, &count, nullptr);
    written = count;
    return LastErrorUnless(succeeded);
  }

  // On this synchronous handle, a successful read with read equal to 0 means the end of the file.
  platform::Error Read(void* data, std::uint32_t size, std::uint32_t& read) override {
    DWORD count = 0;
    const BOOL succeeded = ::ReadFile(handle_, data, size, &count, nullptr);
    read = count;
    return LastErrorUnless(succeeded);
  }

  // Reads at an absolute offset. The 64-bit offset is split across the OVERLAPPED halves:
  // 0x100000010 gives OffsetHigh 1 and Offset 0x10.
  platform::Error ReadAt(std::uint64_t offset, void* data, std::uint32_t size, std::uint32_t& read) override {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD count = 0;
    const BOOL succeeded = ::ReadFile(handle_, data, size, &count, &at);
    read = count;
    // Past the end a positioned read ends with ERROR_HANDLE_EOF and no bytes.
    if (!succeeded && ::GetLastError() == platform::kErrorHandleEof) return platform::kErrorSuccess;
    return LastErrorUnless(succeeded);
  }

  // Blocks until the system has written this file's cached data.
  platform::Error Flush() override { return LastErrorUnless(::FlushFileBuffers(handle_)); }

  // Returns the raw GetFileType code. No separate error is reported.
  std::uint32_t Type() override { return ::GetFileType(handle_); }

  // Fills facts from one GetFileInformationByHandle call. size and index each join a high and a
  // low half: high 1 and low 5 give 4294967301. Together, the volume serial number and the index
  // identify the file on that volume.
  platform::Error Facts(platform::FileFacts& facts) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle_, &info)) return ::GetLastError();
    facts.attributes = info.dwFileAttributes;
    facts.links = info.nNumberOfLinks;
    facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    facts.volume = info.dwVolumeSerialNumber;
    facts.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return platform::kErrorSuccess;
  }

  // Reads attributes from FILE_BASIC_INFO. On any error, attributes is left untouched.
  platform::Error Attributes(std::uint32_t& attributes) override {
    // Looked up once, on the first call, and kept for later calls; the static is initialized only
    // once even when first calls happen concurrently.
    static const GetFileInformationByHandleExFn informationEx = InformationExFunction();
    if (informationEx == nullptr) return ERROR_PROC_NOT_FOUND;
    FILE_BASIC_INFO info{};
    if (!informationEx(handle_, FileBasicInfo, &info, sizeof info)) return ::GetLastError();
    attributes = info.FileAttributes;
    return platform::kErrorSuccess;
  }

  // size is the end-of-file position, which is the logical size rather than the allocated size.
  // links is the hard-link count.
  platform::Error SizeAndLinks(std::uint64_t& size, std::uint32_t& links) override {
    static const GetFileInformationByHandleExFn informationEx = InformationExFunction();
    if (informationEx == nullptr) return ERROR_PROC_NOT_FOUND;
    FILE_STANDARD_INFO info{};
    if (!informationEx(handle_, FileStandardInfo, &info, sizeof info)) return ::GetLastError();
    size = static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
    links = info.NumberOfLinks;
    return platform::kErrorSuccess;
  }

  platform::Error FinalPath(std::string& path) override {
    static const GetFinalPathNameByHandleAFn finalPath = FinalPathFunction();
    if (finalPath == nullptr) return ERROR_PROC_NOT_FOUND;
    // The buffer starts at MAX_PATH plus 8, which is 268 characters; a longer path goes to the
    // second attempt.
    std::vector<char> buffer(MAX_PATH + 8);
    for (int attempt = 0; attempt < 2; ++attempt) {
      // When the path fits, the call returns its length without the terminator. Otherwise it
      // returns the size needed with the terminator, so length < buffer.size() is the success
      // test. Example: a 300-character path first returns 301; the buffer grows to 302, and the
      // second call returns 300.
      const DWORD length = finalPath(handle_, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
      if (length == 0) return ::GetLastError();
      if (length < buffer.size()) {
        path.assign(buffer.data(), length);
        return platform::kErrorSuccess;
      }
      buffer.resize(length + 1);  // the length it needs, its terminator included
    }
    // Reached only if the path still did not fit on the second attempt.
    return ERROR_INSUFFICIENT_BUFFER;
  }

  // Reports three things: whether the owner is Administrators, SYSTEM, or this process's user or
  // owner; whether the DACL is protected; and whether an allow entry grants a changing right to
  // any other SID. owner and list point into the descriptor. The descriptor is freed with
  // LocalFree on every path once obtained, and facts is written only on success.
  platform::Error Security(platform::SecurityFacts& facts) override {
    PSID owner = nullptr;
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = ::GetSecurityInfo(handle_, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                        &owner, nullptr, &list, nullptr, &descriptor);
    if (got != ERROR_SUCCESS) return got;
    ProcessSids process;
    DWORD error = ReadProcessSids(process);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    // SE_DACL_PROTECTED in the control bits means the list does not inherit entries from its
    // parent.
    if (error == ERROR_SUCCESS && !::GetSecurityDescriptorControl(descriptor, &control, &revision)) error = ::GetLastError();
    if (error != ERROR_SUCCESS) {
      ::LocalFree(descriptor);
      return error;
    }
    platform::SecurityFacts found;
    found.trustedOwner = IsTrusted(owner, process);
    found.protectedList = (control & SE_DACL_PROTECTED) != 0;
    // No list at all lets everybody do everything.
    found.othersMayWrite = list == nullptr;
    // Entries that GetAce cannot read are skipped. Only allow entries that apply to the object
    // itself are checked; deny entries, other entry types and inherit-only entries are ignored.
    for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
      void* entry = nullptr;
      if (!::GetAce(list, i, &entry)) continue;
      const auto* header = static_cast<ACE_HEADER*>(entry);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
      const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      // The SID is stored inline, starting at SidStart, so that field's address is the SID.
      const PSID who = const_cast<DWORD*>(&allowed->SidStart);
      // Any overlap with kChangingRights counts. For example, FILE_APPEND_DATA granted to Users
      // alone sets othersMayWrite.
      if ((allowed->Mask & kChangingRights) != 0 && !IsTrusted(who, process)) found.othersMayWrite = true;
    }
    ::LocalFree(descriptor);
    facts = found;
    return platform::kErrorSuccess;
  }

  // Maps size bytes read-only, starting at offset. The mapping covers the whole file, so it fails
  // for an empty file. offset must be a multiple of the allocation granularity, and size 0 maps up
  // to the end of the file.
  platform::Error MapForReading(std::uint64_t offset, std::size_t size,
                                std::unique_ptr<platform::MappedBytes>& view) override {
    const HANDLE mapping = ::CreateFileMappingA(handle_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return ::GetLastError();
    const void* bytes = ::MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                                        static_cast<DWORD>(offset), size);
    const platform::Error error = bytes == nullptr ? ::GetLastError() : platform::kErrorSuccess;
    ::CloseHandle(mapping);
    // On failure, view is left as it was.
    if (bytes != nullptr) view = std::make_unique<Win32MappedBytes>(bytes);
    return error;
  }

 private:
  HANDLE handle_;
};

}  // namespace

// Returns a Win32File that owns the handle, or no file together with the last error.
platform::OpenResult Win32FileSystem::Open(const std::string& path, std::uint32_t access, std::uint32_t share,
                                           std::uint32_t disposition) {
  const HANDLE handle =
      ::CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, ::GetLastError()};
  return {std::make_unique<Win32File>(handle), platform::kErrorSuccess};
}

// With FILE_FLAG_OPEN_REPARSE_POINT, a symbolic link or junction is opened itself rather than its
// target.
platform::OpenResult Win32FileSystem::OpenNoFollow(const std::string& path, std::uint32_t access,
                                                   std::uint32_t share, std::uint32_t disposition) {
  const HANDLE handle = ::CreateFileA(path.c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, ::GetLastError()};
  return {std::make_unique<Win32File>(handle), platform::kErrorSuccess};
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA return a directory handle. The reparse flag
// stops a junction from being followed, and the folder must already exist.
platform::OpenResult Win32FileSystem::OpenFolder(const std::string& path, std::uint32_t share) {
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, ::GetLastError()};
  return {std::make_unique<Win32File>(handle), platform::kErrorSuccess};
}

platform::Error Win32FileSystem::GetAttributes(const std::string& path, std::uint32_t& attributes) {
  const DWORD found = ::GetFileAttributesA(path.c_str());
  if (found == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
  attributes = found;
  return platform::kErrorSuccess;
}

platform::Error Win32FileSystem::SetAttributes(const std::string& path, std::uint32_t attributes) {
  return LastErrorUnless(::SetFileAttributesA(path.c_str(), attributes));
}

platform::Error Win32FileSystem::FileSize(const std::string& path, std::uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return ::GetLastError();
  // The two halves are joined as in Facts.
  size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return platform::kErrorSuccess;
}

platform::Error Win32FileSystem::FreeSpace(const std::string& folder, std::uint64_t& bytes) {
  ULARGE_INTEGER available;
  // Only the bytes available to the calling user are requested; quotas can make this less than the
  // volume's total free space.
  if (!::GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) return ::GetLastError();
  bytes = available.QuadPart;
  return platform::kErrorSuccess;
}

platform::Error Win32FileSystem::Delete(const std::string& path) {
  return LastErrorUnless(::DeleteFileA(path.c_str()));
}

platform::Error Win32FileSystem::Move(const std::string& from, const std::string& to) {
  return LastErrorUnless(::MoveFileA(from.c_str(), to.c_str()));
}

platform::Error Win32FileSystem::Copy(const std::string& from, const std::string& to) {
  // FALSE for the fail-if-exists argument, so an existing target is replaced.
  return LastErrorUnless(::CopyFileA(from.c_str(), to.c_str(), FALSE));
}

// Reports only the first match. path may contain wildcards, and name is the matching entry's name
// without its folder.
platform::Error Win32FileSystem::FindFile(const std::string& path, std::uint32_t& attributes, std::string& name) {
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::FindClose(search);
  attributes = found.dwFileAttributes;
  name = found.cFileName;
  return platform::kErrorSuccess;
}

// Collects every entry except "." and "..", in the order the system returns them. Any failure
// other than the normal end leaves entries empty.
platform::Error Win32FileSystem::ListFolder(const std::string& folder, std::vector<platform::FolderEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError();
  platform::Error error = platform::kErrorSuccess;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") entries.push_back({name, found.dwFileAttributes});
  } while (::FindNextFileA(search, &found));
  // FindNextFileA ends the loop by failing. ERROR_NO_MORE_FILES marks the normal end; any other
  // code is returned as the error.
  if (const DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES) error = last;
  ::FindClose(search);
  if (error != platform::kErrorSuccess) entries.clear();
  return error;
}

platform::Error Win32FileSystem::RemoveFolder(const std::string& path) {
  // RemoveDirectoryA removes only an empty folder.
  return LastErrorUnless(::RemoveDirectoryA(path.c_str()));
}

platform::Error Win32FileSystem::CreateFolder(const std::string& path) {
  return LastErrorUnless(::CreateDirectoryA(path.c_str(), nullptr));
}

platform::Error Win32FileSystem::CreateFolderTree(const std::string& path) {
  // SHCreateDirectory only takes UTF-16; the path is in the thread's ANSI code page.
  const int length = ::MultiByteToWideChar(CP_THREAD_ACP, 0, path.c_str(), -1, nullptr, 0);
  // With -1 as the input length, the count includes the terminator: "C:\a" gives 5.
  if (length == 0) return ::GetLastError();
  std::vector<wchar_t> wide(static_cast<std::size_t>(length));
  if (::MultiByteToWideChar(CP_THREAD_ACP, 0, path.c_str(), -1, wide.data(), length) == 0) return ::GetLastError();
  // SHCreateDirectory creates every missing level of the path and returns its own error code,
  // ERROR_SUCCESS when it is done.
  return static_cast<platform::Error>(::SHCreateDirectory(nullptr, wide.data()));
}

}  // namespace platform
