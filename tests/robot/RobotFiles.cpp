// The robot's commands about files: waiting for what a program writes, and
// flags for the programs beside.
#include <cstdlib>
#include <string>

#include "Robot.h"

namespace robot {

namespace {

// The file's size as the system shows it to others while it is written.
bool SizeAtLeast(const std::string& path, ULONGLONG bytes) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  return ((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow) >= bytes;
}

}  // namespace

bool Robot::DoWaitFile(std::string& rest, std::string& error) {
  const std::string path = NextPath(rest);
  DWORD waitMs = kDefaultWaitMs;
  if (!OptionalWait(rest, waitMs, error)) return false;
  const DWORD start = ::GetTickCount();
  while (::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (::GetTickCount() - start >= waitMs) {
      error = "no file " + path + " within " + std::to_string(waitMs) + " ms";
      return false;
    }
    ::Sleep(kPollMs);
  }
  return true;
}

bool Robot::DoWaitSize(std::string& rest, std::string& error) {
  const std::string path = NextPath(rest);
  const std::string bytesWord = NextWord(rest);
  char* end = nullptr;
  const ULONGLONG bytes = std::strtoull(bytesWord.c_str(), &end, 10);
  if (path.empty() || bytesWord.empty() || *end != '\0') {
    error = "expected a path and a number of bytes";
    return false;
  }
  DWORD waitMs = kDefaultWaitMs;
  if (!OptionalWait(rest, waitMs, error)) return false;
  const DWORD start = ::GetTickCount();
  // Polled every millisecond: a fast copy is over in a fraction of a second.
  while (!SizeAtLeast(path, bytes)) {
    if (::GetTickCount() - start >= waitMs) {
      error = "no " + bytesWord + " bytes in " + path + " within " + std::to_string(waitMs) + " ms";
      return false;
    }
    ::Sleep(1);
  }
  return true;
}

bool Robot::DoTouch(std::string& rest, std::string& error) {
  const std::string path = NextPath(rest);
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot create " + path;
    return false;
  }
  ::CloseHandle(file);
  return true;
}

}  // namespace robot
