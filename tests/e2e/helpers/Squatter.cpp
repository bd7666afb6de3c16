// squatter.exe
//
// Plays an ordinary user who works against the elevated Updater:
//   squatter mutex <name> <seconds>   takes the named mutex before the Updater
//                                     starts, writes C:\robot\squatter-ready
//                                     and holds it for <seconds>;
//   squatter swap <target> <with>     waits until <target> has the size
//                                     written in "<with>.size" (the Updater
//                                     wrote it), copies <with> over it and
//                                     writes C:\robot\squatter-swapped;
//   started any other way             (the Updater started the program it
//                                     was swapped in for) writes its command
//                                     line to C:\robot\squatter-started.txt.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Mark(const char* path, const std::string& text) {
  const HANDLE file = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
}

bool SizeOf(const char* path, ULONGLONG& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  size = (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  return true;
}

int HoldMutex(const char* name, int seconds) {
  const HANDLE mutex = ::CreateMutexA(nullptr, TRUE, name);
  if (mutex == nullptr || ::GetLastError() == ERROR_ALREADY_EXISTS) return 1;
  Mark("C:\\robot\\squatter-ready", name);
  ::Sleep(static_cast<DWORD>(seconds) * 1000);
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
  return 0;
}

int Swap(const char* target, const char* with) {
  char text[32] = {};
  const std::string sizeFile = std::string(with) + ".size";
  const HANDLE file = ::CreateFileA(sizeFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD read = 0;
  ::ReadFile(file, text, sizeof text - 1, &read, nullptr);
  ::CloseHandle(file);
  const ULONGLONG expected = std::strtoull(text, nullptr, 10);
  for (int tries = 0; tries < 60000; ++tries) {
    ULONGLONG size = 0;
    if (SizeOf(target, size) && size == expected && ::CopyFileA(with, target, FALSE)) {
      Mark("C:\\robot\\squatter-swapped", target);
      return 0;
    }
    ::Sleep(2);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "mutex") == 0) return HoldMutex(argv[2], std::atoi(argv[3]));
  if (argc == 4 && std::strcmp(argv[1], "swap") == 0) return Swap(argv[2], argv[3]);
  Mark("C:\\robot\\squatter-started.txt", ::GetCommandLineA());
  return 0;
}
