// The Windows side of OutputFile.h. The temporary file is opened with
// delete sharing, so the console handler can remove it on Ctrl-C while it is
// still open; the system deletes it when the process ends.
#include <windows.h>

#include <atomic>
#include <string>

#include "OutputFile.h"
#include "PackError.h"
#include "SystemFiles.h"

namespace {

// The one temporary file a run writes, for the console handler, which runs
// on a thread of its own and has no context.
wchar_t s_temporaryPath[32768];
std::atomic<bool> s_temporaryArmed{false};

BOOL WINAPI RemoveTemporaryOnBreak(DWORD) {
  if (s_temporaryArmed) ::DeleteFileW(s_temporaryPath);
  return FALSE;  // the default handler ends the process
}

HANDLE AsHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& destination) : destination_(destination) {
  // A name of our own next to the destination; CREATE_NEW fails rather than
  // reuse a file another run still writes.
  for (unsigned attempt = 0;; ++attempt) {
    temporary_ = destination;
    temporary_ += L".tmp-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
    const HANDLE file = ::CreateFileW(temporary_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(file);
      break;
    }
    if (::GetLastError() != ERROR_FILE_EXISTS || attempt == 100)
      ThrowSystemError("cannot create \"" + Utf8Of(temporary_) + "\"");
  }
  const std::wstring path = temporary_.wstring();
  if (path.size() < sizeof s_temporaryPath / sizeof s_temporaryPath[0]) {
    path.copy(s_temporaryPath, path.size());
    s_temporaryPath[path.size()] = L'\0';
    s_temporaryArmed = true;
    ::SetConsoleCtrlHandler(RemoveTemporaryOnBreak, TRUE);
  }
}

OutputFile::~OutputFile() {
  if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
  if (!committed_) ::DeleteFileW(temporary_.c_str());
  s_temporaryArmed = false;
  ::SetConsoleCtrlHandler(RemoveTemporaryOnBreak, FALSE);
}

void OutputFile::Reserve(std::uint64_t) {
  // NTFS finds room for sequential writes well enough; nothing to ask for.
}

void OutputFile::Write(const std::uint8_t* data, std::size_t size) {
  while (size != 0) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 24));
    DWORD written = 0;
    if (!::WriteFile(AsHandle(handle_), data, piece, &written, nullptr) || written == 0)
      ThrowSystemError("cannot write \"" + Utf8Of(temporary_) + "\"");
    data += written;
    size -= written;
  }
}

void OutputFile::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  LARGE_INTEGER end{};
  DWORD written = 0;
  const LARGE_INTEGER none{};
  if (!::SetFilePointerEx(AsHandle(handle_), none, &end, FILE_CURRENT) ||
      !::SetFilePointerEx(AsHandle(handle_), at, nullptr, FILE_BEGIN) ||
      !::WriteFile(AsHandle(handle_), data, static_cast<DWORD>(size), &written, nullptr) || written != size ||
      !::SetFilePointerEx(AsHandle(handle_), end, nullptr, FILE_BEGIN))
    ThrowSystemError("cannot write \"" + Utf8Of(temporary_) + "\"");
}

void OutputFile::Commit() {
  const HANDLE file = AsHandle(handle_);
  handle_ = -1;
  if (!::CloseHandle(file)) ThrowSystemError("cannot write \"" + Utf8Of(temporary_) + "\"");
  if (!::MoveFileExW(temporary_.c_str(), destination_.c_str(), MOVEFILE_REPLACE_EXISTING))
    ThrowSystemError("cannot rename \"" + Utf8Of(temporary_) + "\" to \"" + Utf8Of(destination_) + "\"");
  committed_ = true;
}
