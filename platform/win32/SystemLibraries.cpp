#include "platform/win32/SystemLibraries.h"

#include <commctrl.h>

#include <cstring>
#include <string>

namespace platform {

namespace {

using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD flags);
using SetDllDirectoryAFn = BOOL(WINAPI*)(LPCSTR path);
using InitCommonControlsExFn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX* controls);

// Loaded by system code by name: themes and the window manager, crypto,
// profiles, version resources, set-up and compatibility helpers, property
// stores, accessibility, COM's class lookup, security descriptors, security
// packages, sessions. Not every Windows has every one.
constexpr const char* kPreloaded[] = {
    "uxtheme.dll", "dwmapi.dll",  "cryptbase.dll", "userenv.dll", "profapi.dll", "version.dll", "setupapi.dll",
    "apphelp.dll", "propsys.dll", "oleacc.dll",    "clbcatq.dll", "ntmarta.dll", "sspicli.dll", "wtsapi32.dll",
};

// Kernel32 is always loaded; its exports say what this Windows has.
template <typename Function>
Function FindInKernel32(const char* name) {
  const HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  if (kernel == nullptr) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(::GetProcAddress(kernel, name)));
}

// The search flags came with SetDefaultDllDirectories; where it is missing,
// LoadLibraryExA refuses them.
bool HasSearchFlags() { return FindInKernel32<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories") != nullptr; }

bool IsBareFileName(const char* fileName) {
  return fileName != nullptr && *fileName != '\0' && std::strpbrk(fileName, "\\/:") == nullptr;
}

}  // namespace

DllSearch RestrictDllSearch() {
  const auto setDefault = FindInKernel32<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) return DllSearch::kSystemFolderOnly;
  const auto setDirectory = FindInKernel32<SetDllDirectoryAFn>("SetDllDirectoryA");
  if (setDirectory != nullptr && setDirectory("")) return DllSearch::kWithoutCurrentFolder;
  return DllSearch::kUnchanged;
}

HMODULE LoadSystemLibrary(const char* fileName) {
  // A folder in the name would make either way load from there.
  if (!IsBareFileName(fileName)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return HasSearchFlags() ? LoadSystemLibraryByFlag(fileName) : LoadSystemLibraryByPath(fileName);
}

HMODULE LoadSystemLibraryByFlag(const char* fileName) {
  return ::LoadLibraryExA(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE LoadSystemLibraryByPath(const char* fileName) {
  char folder[MAX_PATH];
  const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0) return nullptr;
  if (length >= MAX_PATH) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nullptr;
  }
  const std::string path = std::string(folder, length) + "\\" + fileName;
  return ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void PreloadSystemLibraries() {
  // Never freed: a later load by name must find them loaded.
  for (const char* name : kPreloaded) LoadSystemLibrary(name);
}

bool RegisterCommonControls(DWORD classes) {
  const HMODULE controls = LoadSystemLibrary("comctl32.dll");
  if (controls == nullptr) return false;
  const auto init = reinterpret_cast<InitCommonControlsExFn>(
      reinterpret_cast<std::uintptr_t>(::GetProcAddress(controls, "InitCommonControlsEx")));
  const INITCOMMONCONTROLSEX wanted{sizeof(wanted), classes};
  return init != nullptr && init(&wanted) != FALSE;
}

}  // namespace platform
