// standin.exe <started flag> <seconds>
//
// Plays another program running beside the Updater: the runner copies it
// under the name it plays (e.g. Kalmtor.exe), so process lists show that
// name. Creates <started flag>, runs for <seconds>, then ends with exit code 0.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: standin.exe <started flag> <seconds>\n");
    return 2;
  }
  HANDLE flag = ::CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (flag == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "standin: cannot create %s: error %lu\n", argv[1], ::GetLastError());
    return 1;
  }
  ::CloseHandle(flag);
  ::Sleep(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)) * 1000);
  return 0;
}
