#pragma once
// Writes the program's command line, as it got it, and on a second line its
// current folder ("in <folder>") to C:\robot\<own file name>.txt. The file appears complete at once (written
// aside, then renamed), so a robot or runner that waits for it never reads
// half a line.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

inline bool RecordCommandLine() {
  char self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const char* base = std::strrchr(self, '\\');
  base = base ? base + 1 : self;
  const std::string record = std::string("C:\\robot\\") + base + ".txt";
  const std::string aside = record + ".tmp";

  HANDLE file = ::CreateFileA(aside.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot create %s: error %lu\n", aside.c_str(), ::GetLastError());
    return false;
  }
  char folder[MAX_PATH] = {};
  const DWORD folderLength = ::GetCurrentDirectoryA(MAX_PATH, folder);
  if (folderLength == 0 || folderLength >= MAX_PATH) return false;
  const std::string line = std::string(::GetCommandLineA()) + "\nin " + folder + "\n";
  DWORD written = 0;
  const BOOL wrote = ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
  if (!wrote || written != line.size()) return false;
  return ::MoveFileExA(aside.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
