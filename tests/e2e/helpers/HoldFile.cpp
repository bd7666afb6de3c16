// holdfile.exe <file> <ready flag> <release flag> <released flag> [reading]
//
// Plays another program that holds <file> open without sharing: opens it for
// reading with share mode 0 (with "reading": others may read it, as a
// reader lets them, but neither write, rename nor delete it), creates
// <ready flag>, waits until <release flag> exists (at most 60 s), closes the
// file, creates <released flag> and ends. Exit code 0 when the file was held
// and released, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

bool Touch(const char* path) {
  HANDLE flag = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (flag == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(flag);
  return true;
}

bool Exists(const char* path) { return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int main(int argc, char** argv) {
  const bool reading = argc == 6 && std::strcmp(argv[5], "reading") == 0;
  if (argc != 5 && !reading) {
    std::fprintf(stderr, "usage: holdfile.exe <file> <ready flag> <release flag> <released flag> [reading]\n");
    return 2;
  }
  const DWORD share = reading ? FILE_SHARE_READ : 0;
  HANDLE held = ::CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "holdfile: cannot open %s: error %lu\n", argv[1], ::GetLastError());
    return 1;
  }
  if (!Touch(argv[2])) {
    ::CloseHandle(held);
    return 1;
  }
  bool released = false;
  for (int waited = 0; waited < 60000 && !released; waited += 50) {
    released = Exists(argv[3]);
    if (!released) ::Sleep(50);
  }
  ::CloseHandle(held);
  Touch(argv[4]);
  return released ? 0 : 1;
}
