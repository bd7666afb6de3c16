// The Windows side of SystemFiles.h: wide-character calls only, so names are
// the file system's Unicode names and never pass through the ANSI code page.
#include <windows.h>


#include "PackError.h"
#include "SystemFiles.h"

namespace {

// InputFile stores its handles as integers; this turns one back.
HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

std::string WideToUtf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  // The first call, with no buffer, returns the UTF-8 length. The second fills a string of exactly
  // that size, with no terminator since the wide length is given.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
  return out;
}

// A handle that only names a file or folder, for its identity.
class IdentityHandle {
 public:
  // Access 0 reads no data, and the full sharing lets the open succeed while others use the file.
  // FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be opened.
  explicit IdentityHandle(const std::filesystem::path& path)
      : handle_(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  ~IdentityHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  IdentityHandle(const IdentityHandle&) = delete;
  IdentityHandle& operator=(const IdentityHandle&) = delete;
  // False when the open failed, so a missing path never matches.
  bool Read(BY_HANDLE_FILE_INFORMATION& info) const {
    return handle_ != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle_, &info);
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // Going through u8string makes the path read the bytes as UTF-8 rather than in the ANSI code
  // page.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string GenericUtf8Of(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

void ThrowSystemError(const std::string& what) {
  // Read first, before any other call can change it.
  const DWORD error = ::GetLastError();
  wchar_t* text = nullptr;
  // English, as every message of the tool; where Windows lacks its English
  // texts, the error number stands alone.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // The buffer FormatMessageW allocated is copied and then freed; `length` counts wide characters.
  std::wstring message = length != 0 ? std::wstring(text, length) : std::wstring();
  if (text != nullptr) ::LocalFree(text);
  // Trailing periods and line breaks are stripped, so the text reads "what: text (error N)".
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
    message.pop_back();
  throw PackError(what + ": " + (message.empty() ? "" : WideToUtf8(message) + " ") + "(error " +
                  std::to_string(error) + ")");
}

MappedView::~MappedView() {
  if (base_ != nullptr) ::UnmapViewOfFile(base_);
}

InputFile::InputFile(const std::filesystem::path& path, const std::string& label) : label_(label) {
  // With sharing for reading only, other opens for writing or deleting fail while this handle is
  // open.
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowSystemError("cannot read " + label);
  handle_ = reinterpret_cast<std::intptr_t>(file);
  LARGE_INTEGER size{};
  // Pipes, consoles and character devices report another file type and are refused like unreadable
  // files.
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) {
    ::CloseHandle(file);
    throw PackError(label + " is not a readable file");
  }
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  // A mapping of an empty file cannot be made; an empty file needs none.
  if (size_ != 0) {
    // Sizes of 0 map the file at its current length.
    const HANDLE mapping = ::CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) {
      // CloseHandle may change the last error, so the mapping's error is saved and restored for
      // the message.
      const DWORD error = ::GetLastError();
      ::CloseHandle(file);
      ::SetLastError(error);
      ThrowSystemError("cannot map " + label);
    }
    mapping_ = reinterpret_cast<std::intptr_t>(mapping);
  }
}

InputFile::~InputFile() {
  if (mapping_ != 0) ::CloseHandle(AsHandle(mapping_));
  ::CloseHandle(AsHandle(handle_));
}

// The access hint has no counterpart here and is ignored.
MappedView InputFile::Map(std::uint64_t offset, std::size_t length, Access) const {
  MappedView view;
  if (length == 0) return view;
  // The 64-bit offset is split into high and low halves. MapViewOfFile needs a multiple of the
  // allocation granularity, which the header's 65,536 rule meets.
  void* data = ::MapViewOfFile(AsHandle(mapping_), FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                               static_cast<DWORD>(offset), length);
  if (data == nullptr) ThrowSystemError("cannot map " + label_);
  view.base_ = data;
  view.bytes_ = static_cast<const std::uint8_t*>(data);
  view.length_ = length;
  return view;
}

void WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  // Appended, not added: GCC 12 warns wrongly about "\"" + text (-Wrestrict).
  std::string label = "\"";
  label += Utf8Of(path);
  label += "\"";
  // CREATE_NEW fails when the file exists, and share mode 0 keeps others out until it is closed.
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowSystemError("cannot create " + label);
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < size) {
    // WriteFile takes a 32-bit count, so data goes in pieces of at most 16 MiB (1 << 24); a short
    // write ends the loop as a failure.
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 24));
    DWORD written = 0;
    ok = ::WriteFile(file, data + done, piece, &written, nullptr) && written == piece;
    done += written;
  }
  // Saved before CloseHandle so the message names the write's error, not the close's.
  const DWORD error = ::GetLastError();
  if (!::CloseHandle(file)) ok = false;
  if (!ok) {
    ::DeleteFileW(path.c_str());
    ::SetLastError(error);
    ThrowSystemError("cannot write " + label);
  }
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  // Each IdentityHandle is a temporary closed at the end of the expression, and the second is
  // opened only when the first was read. Without FILE_FLAG_OPEN_REPARSE_POINT, links resolve to
  // their targets.
  return IdentityHandle(a).Read(first) && IdentityHandle(b).Read(second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

bool StderrIsTerminal() {
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console, so stderr redirected to a file or pipe gives
  // false.
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
