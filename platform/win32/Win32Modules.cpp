/*
 * Maps the module seam onto Win32. Modules are loaded only through LoadSystemLibrary, and a
 * returned 0 handle is passed through unchanged.
 */
#include "platform/win32/Win32Modules.h"

#include <windows.h>

#include "platform/win32/SystemLibraries.h"

namespace platform {

ModuleHandle Win32Modules::Load(const char* name) {
  return reinterpret_cast<ModuleHandle>(LoadSystemLibrary(name));
}

ProcAddress Win32Modules::GetProcAddress(ModuleHandle module, const char* name) {
  return reinterpret_cast<ProcAddress>(::GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

void Win32Modules::Free(ModuleHandle module) {
  // A 0 handle, as returned by a failed Load, is skipped.
  if (module != 0) ::FreeLibrary(reinterpret_cast<HMODULE>(module));
}

}  // namespace platform
