// A DLL put beside a program under the name of a system DLL (version.dll,
// comctl32.dll ...), as someone might put one into a Downloads folder.
// Loaded into a process, it leaves "<its own path>.loaded" beside itself.
#include <windows.h>

#include <cstring>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  constexpr char kSuffix[] = ".loaded";
  char path[MAX_PATH + sizeof(kSuffix)];
  const DWORD length = ::GetModuleFileNameA(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return TRUE;
  std::memcpy(path + length, kSuffix, sizeof(kSuffix));
  const HANDLE marker = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (marker != INVALID_HANDLE_VALUE) ::CloseHandle(marker);
  return TRUE;
}
