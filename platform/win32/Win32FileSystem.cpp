#include "platform/win32/Win32FileSystem.h"

#include <windows.h>
#include <shlobj.h>

#include <vector>

namespace platform {

namespace {

platform::Error LastErrorUnless(BOOL succeeded) { return succeeded ? platform::kErrorSuccess : ::GetLastError(); }

// A view of a file; unmapped when it goes away. The view keeps the mapping
// object alive on its own, so that handle is closed at once.
class Win32MappedBytes : public platform::MappedBytes {
 public:
  explicit Win32MappedBytes(const void* view) : view_(view) {}
  ~Win32MappedBytes() override { ::UnmapViewOfFile(view_); }
  Win32MappedBytes(const Win32MappedBytes&) = delete;
  Win32MappedBytes& operator=(const Win32MappedBytes&) = delete;
  const std::uint8_t* Bytes() const override { return static_cast<const std::uint8_t*>(view_); }

 private:
  const void* view_;
};

// An open file handle; closed when the file object goes away.
class Win32File : public platform::File {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override { ::CloseHandle(handle_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  platform::Error Write(const void* data, std::uint32_t size, std::uint32_t& written) override {
    DWORD count = 0;
    const BOOL succeeded = ::WriteFile(handle_, data, size, &count, nullptr);
    written = count;
    return LastErrorUnless(succeeded);
  }

  platform::Error Read(void* data, std::uint32_t size, std::uint32_t& read) override {
    DWORD count = 0;
    const BOOL succeeded = ::ReadFile(handle_, data, size, &count, nullptr);
    read = count;
    return LastErrorUnless(succeeded);
  }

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

  platform::Error Flush() override { return LastErrorUnless(::FlushFileBuffers(handle_)); }

  std::uint32_t Type() override { return ::GetFileType(handle_); }

  platform::Error Facts(platform::FileFacts& facts) override {
    BY_HANDLE_FILE_INFORMATION info;
    if (!::GetFileInformationByHandle(handle_, &info)) return ::GetLastError();
    facts.attributes = info.dwFileAttributes;
    facts.links = info.nNumberOfLinks;
    facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    return platform::kErrorSuccess;
  }

  platform::Error MapForReading(std::uint64_t offset, std::size_t size,
                                std::unique_ptr<platform::MappedBytes>& view) override {
    const HANDLE mapping = ::CreateFileMappingA(handle_, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return ::GetLastError();
    const void* bytes = ::MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                                        static_cast<DWORD>(offset), size);
    const platform::Error error = bytes == nullptr ? ::GetLastError() : platform::kErrorSuccess;
    ::CloseHandle(mapping);
    if (bytes != nullptr) view = std::make_unique<Win32MappedBytes>(bytes);
    return error;
  }

 private:
  HANDLE handle_;
};

}  // namespace

platform::OpenResult Win32FileSystem::Open(const std::string& path, std::uint32_t access, std::uint32_t share,
                                           std::uint32_t disposition) {
  const HANDLE handle =
      ::CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, ::GetLastError()};
  return {std::make_unique<Win32File>(handle), platform::kErrorSuccess};
}

platform::OpenResult Win32FileSystem::OpenNoFollow(const std::string& path, std::uint32_t access,
                                                   std::uint32_t share, std::uint32_t disposition) {
  const HANDLE handle = ::CreateFileA(path.c_str(), access, share, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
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
  size = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return platform::kErrorSuccess;
}

platform::Error Win32FileSystem::FreeSpace(const std::string& folder, std::uint64_t& bytes) {
  ULARGE_INTEGER available;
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
  return LastErrorUnless(::CopyFileA(from.c_str(), to.c_str(), FALSE));
}

platform::Error Win32FileSystem::FindFile(const std::string& path, std::uint32_t& attributes, std::string& name) {
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::FindClose(search);
  attributes = found.dwFileAttributes;
  name = found.cFileName;
  return platform::kErrorSuccess;
}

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
  if (const DWORD last = ::GetLastError(); last != ERROR_NO_MORE_FILES) error = last;
  ::FindClose(search);
  if (error != platform::kErrorSuccess) entries.clear();
  return error;
}

platform::Error Win32FileSystem::RemoveFolder(const std::string& path) {
  return LastErrorUnless(::RemoveDirectoryA(path.c_str()));
}

platform::Error Win32FileSystem::CreateFolder(const std::string& path) {
  return LastErrorUnless(::CreateDirectoryA(path.c_str(), nullptr));
}

platform::Error Win32FileSystem::CreateFolderTree(const std::string& path) {
  // SHCreateDirectory only takes UTF-16; the path is in the thread's ANSI code page.
  const int length = ::MultiByteToWideChar(CP_THREAD_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length == 0) return ::GetLastError();
  std::vector<wchar_t> wide(static_cast<std::size_t>(length));
  if (::MultiByteToWideChar(CP_THREAD_ACP, 0, path.c_str(), -1, wide.data(), length) == 0) return ::GetLastError();
  return static_cast<platform::Error>(::SHCreateDirectory(nullptr, wide.data()));
}

}  // namespace platform
