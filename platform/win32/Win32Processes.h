#pragma once
// The two process-listing methods. Each call goes through the function
// address the logic resolved, cast to that function's type; nothing is looked
// up here.
#include "platform/Processes.h"

namespace platform {

class Win32ProcessList : public platform::ProcessList {
 public:
  // EnumProcesses through `fn`; false when it fails.
  bool EnumProcesses(platform::ProcAddress fn, std::uint32_t* ids, std::uint32_t bytes,
                     std::uint32_t& bytesReturned) override;
  // OpenProcess; kNullHandle when the process cannot be opened.
  platform::Handle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) override;
  // EnumProcessModules through `fn`; false when it fails.
  bool EnumProcessModules(platform::ProcAddress fn, platform::Handle process, platform::ModuleHandle* modules,
                          std::uint32_t bytes, std::uint32_t& bytesNeeded) override;
  // GetModuleBaseNameA through `fn`; 0 when it fails.
  std::uint32_t GetModuleBaseName(platform::ProcAddress fn, platform::Handle process, platform::ModuleHandle module,
                                  char* name, std::uint32_t size) override;
  // QueryFullProcessImageNameA (flags 0) through `fn`; 0 when it fails.
  std::uint32_t QueryImagePath(platform::ProcAddress fn, platform::Handle process, char* path,
                                          std::uint32_t size) override;
  // GetModuleFileNameExA of the executable (no module handle) through `fn`;
  // 0 when it fails.
  std::uint32_t GetModulePath(platform::ProcAddress fn, platform::Handle process, char* path,
                                    std::uint32_t size) override;
  // CreateToolhelp32Snapshot through `fn`; kInvalidHandle when it fails.
  platform::Handle CreateSnapshot(platform::ProcAddress fn, std::uint32_t flags, std::uint32_t processId) override;
  // Process32First / Process32Next (8-bit entry) through `fn`; false at the
  // end of the list or on failure.
  bool Process32First(platform::ProcAddress fn, platform::Handle snapshot, platform::ProcessEntry32& entry) override;
  bool Process32Next(platform::ProcAddress fn, platform::Handle snapshot, platform::ProcessEntry32& entry) override;
  // CloseHandle on a process handle or a snapshot.
  void CloseHandle(platform::Handle handle) override;
};

}  // namespace platform
