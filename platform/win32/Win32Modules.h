#pragma once
// The Win32 side of platform::Modules: one system call per operation.
#include "platform/Processes.h"

namespace platform {

class Win32Modules : public Modules {
 public:
  // LoadSystemLibrary (SystemLibraries.h): from the system folder only; 0 on
  // failure (the last error is left as the system set it).
  ModuleHandle Load(const char* name) override;
  // GetProcAddress; 0 when the module has no such export.
  ProcAddress GetProcAddress(ModuleHandle module, const char* name) override;
  // FreeLibrary; a null handle is ignored.
  void Free(ModuleHandle module) override;
};

}  // namespace platform
