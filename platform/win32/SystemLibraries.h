#pragma once
// Libraries come from the system folder only. The Updater runs elevated,
// often from a Downloads folder where anyone may have put a DLL named like a
// system one, and Windows looks beside the program first for every DLL that
// is not on its KnownDLLs list. So the image imports only KnownDLLs (checked
// by tests/win32/image), a program restricts the search before anything else
// (RestrictDllSearch, PreloadSystemLibraries), and every library loaded at
// run time is loaded here.
#include <windows.h>

#include <cstdint>

namespace platform {

// What RestrictDllSearch achieved.
enum class DllSearch {
  kSystemFolderOnly,      // SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)
  kWithoutCurrentFolder,  // SetDllDirectoryA(""): the program's own folder is still searched
  kUnchanged,             // the system has neither call, or both refused
};

// The first thing a program does. SetDefaultDllDirectories with
// LOAD_LIBRARY_SEARCH_SYSTEM32, looked up in kernel32 (Windows 8 on, Vista
// and 7 with the update that brought it); where the system lacks it or it
// fails, SetDllDirectoryA(""), also looked up (XP SP1 on), which takes the
// current folder out of the search. Says which took effect.
DllSearch RestrictDllSearch();

// Loads a library by its file name ("version.dll"; the system adds ".dll" to
// a name without extension) from the system folder only: by the flag where
// the system has it (kernel32 exports SetDefaultDllDirectories, which came
// with the flag), else by the full path. Null on failure: 126 when the
// system folder has no such library, 87 for a name with a folder in it.
HMODULE LoadSystemLibrary(const char* fileName);

// The two ways of LoadSystemLibrary. LoadLibraryExA(fileName,
// LOAD_LIBRARY_SEARCH_SYSTEM32): the library and its own imports from the
// system folder; fails with 87 where the system lacks the flag.
HMODULE LoadSystemLibraryByFlag(const char* fileName);
// LoadLibraryExA(GetSystemDirectoryA + "\" + fileName,
// LOAD_WITH_ALTERED_SEARCH_PATH): the library's own imports are then looked
// for in the system folder before the program's. Fails with 126 when there is
// no such file, with 122 when the system folder's path is too long.
HMODULE LoadSystemLibraryByPath(const char* fileName);

// Loads, from the system folder, the libraries that system code loads by
// name and that planted copies have been found under (uxtheme, dwmapi,
// cryptbase, userenv, profapi, version ...), so a later load by name finds
// them loaded. Run before the first window. Those a Windows lacks are left
// out; the rest stay loaded until the process ends.
void PreloadSystemLibraries();

// LoadSystemLibrary("comctl32.dll") and InitCommonControlsEx for the window
// classes `classes` (ICC_*). The library stays loaded: the classes live in
// it. False when it cannot be loaded or the registration fails.
bool RegisterCommonControls(DWORD classes);

// A library from the system folder for as long as the object lives
// (LoadSystemLibrary, FreeLibrary).
class SystemLibrary {
 public:
  explicit SystemLibrary(const char* fileName) : module_(LoadSystemLibrary(fileName)) {}
  ~SystemLibrary() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  SystemLibrary(const SystemLibrary&) = delete;
  SystemLibrary& operator=(const SystemLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }

  // GetProcAddress as a pointer of the function's type; null when the
  // library is not loaded or has no such function.
  template <typename Function>
  Function Find(const char* name) const {
    if (module_ == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(::GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

}  // namespace platform
