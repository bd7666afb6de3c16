// A probe of the Updater's library loading for the planted-DLL cases: put in
// the Updater's place beside DLLs named like system ones, it restricts the
// search as the Updater does and loads each library named on its command
// line through LoadSystemLibrary, reporting where each came from.
//
//   library_probe.exe [--plain] <file name>...
//
// --plain loads with LoadLibraryA and no restriction: the control that Wine
// takes a planted DLL from beside the program at all. It imports nothing
// but kernel32 and msvcrt, whose Wine copies import none of the names.
// Exit code 0: every library loaded (and, without --plain, from the system
// folder); 1: one did not load; 2: one came from elsewhere; 3: the search
// could not be restricted to the system folder.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/win32/SystemLibraries.h"

int main(int argc, char** argv) {
  const bool plain = argc > 1 && std::strcmp(argv[1], "--plain") == 0;
  if (!plain && platform::RestrictDllSearch() != platform::DllSearch::kSystemFolderOnly) {
    std::puts("the search was not restricted to the system folder");
    return 3;
  }
  char system[MAX_PATH] = {};
  const UINT systemLength = ::GetSystemDirectoryA(system, MAX_PATH);
  for (int i = plain ? 2 : 1; i < argc; ++i) {
    const HMODULE module = plain ? ::LoadLibraryA(argv[i]) : platform::LoadSystemLibrary(argv[i]);
    if (module == nullptr) {
      std::printf("%s: not loaded, error %lu\n", argv[i], ::GetLastError());
      return 1;
    }
    char path[MAX_PATH] = {};
    ::GetModuleFileNameA(module, path, MAX_PATH);
    std::printf("%s: %s\n", argv[i], path);
    if (!plain && (::_strnicmp(path, system, systemLength) != 0 || path[systemLength] != '\\')) return 2;
  }
  return 0;
}
