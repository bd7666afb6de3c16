#pragma once
// Libraries loaded at run time and the two ways of listing running processes.
// The listing calls take the function address the logic resolved by name, so
// the logic decides what is resolved and a missing function is never called.
#include <cstdint>

#include "platform/Errors.h"

namespace platform {

using ModuleHandle = std::uintptr_t;  // 0: none
using ProcAddress = std::uintptr_t;   // 0: not resolved
using Handle = std::uintptr_t;

inline constexpr Handle kNullHandle = 0;
inline constexpr Handle kInvalidHandle = ~Handle{0};

inline constexpr std::uint32_t kProcessQueryInformation = 0x400;
inline constexpr std::uint32_t kProcessVmRead = 0x10;
inline constexpr std::uint32_t kProcessQueryLimitedInformation = 0x1000;  // Vista on
inline constexpr std::uint32_t kSnapProcess = 0x2;

// The system's 8-bit process entry record of the tool-help functions.
struct ProcessEntry32 {
  std::uint32_t dwSize;
  std::uint32_t cntUsage;
  std::uint32_t th32ProcessID;
  std::uint32_t th32DefaultHeapID;
  std::uint32_t th32ModuleID;
  std::uint32_t cntThreads;
  std::uint32_t th32ParentProcessID;
  std::int32_t pcPriClassBase;
  std::uint32_t dwFlags;
  char szExeFile[260];
};
static_assert(sizeof(ProcessEntry32) == 296, "the record the 32-bit system fills");

class Modules {
 public:
  virtual ~Modules() = default;
  // A system library by its file name ("NETAPI32.DLL", "PSAPI": without
  // extension ".dll" is meant), loaded from the system folder only, never
  // from beside the program (LoadLibraryExA with the system-folder flag, or
  // the system folder's full path where the system lacks the flag). Fails
  // with 0 (126: no such library in the system folder; 87: a name with a
  // folder in it).
  virtual ModuleHandle Load(const char* name) = 0;
  // GetProcAddress. Fails with 0 when the library has no such function.
  virtual ProcAddress GetProcAddress(ModuleHandle module, const char* name) = 0;
  // FreeLibrary. Never fails in a way the logic could act on.
  virtual void Free(ModuleHandle module) = 0;
};

class ProcessList {
 public:
  virtual ~ProcessList() = default;

  // Process-status functions. EnumProcesses fails with false; OpenProcess
  // with 0 (a process of another user or a system process); the module
  // calls fail with false / 0 (998 for a process of another bitness).
  virtual bool EnumProcesses(ProcAddress fn, std::uint32_t* ids, std::uint32_t bytes,
                             std::uint32_t& bytesReturned) = 0;
  virtual Handle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) = 0;
  virtual bool EnumProcessModules(ProcAddress fn, Handle process, ModuleHandle* modules,
                                  std::uint32_t bytes, std::uint32_t& bytesNeeded) = 0;
  // Returns the length copied into `name`, 0 on failure.
  virtual std::uint32_t GetModuleBaseName(ProcAddress fn, Handle process, ModuleHandle module,
                                          char* name, std::uint32_t size) = 0;

  // The full path of a process's executable, for the log. Both return the
  // length copied into `path` (terminated), 0 on failure.
  // QueryFullProcessImageNameA (Vista on) with a Win32 path: needs a handle
  // with kProcessQueryLimitedInformation or kProcessQueryInformation (else
  // 5); 122 when the path does not fit into `size` characters.
  virtual std::uint32_t QueryImagePath(ProcAddress fn, Handle process, char* path, std::uint32_t size) = 0;
  // GetModuleFileNameExA of the process's first module (its executable):
  // needs kProcessQueryInformation | kProcessVmRead (else 5); 299 for a
  // process of another bitness. A path too long is cut to `size` - 1
  // characters (the result is then `size` - 1 or `size`: the caller refuses it).
  virtual std::uint32_t GetModulePath(ProcAddress fn, Handle process, char* path, std::uint32_t size) = 0;

  // Tool-help functions. The snapshot fails with kInvalidHandle; the walk
  // ends with false after the last entry (18) or on a failure.
  virtual Handle CreateSnapshot(ProcAddress fn, std::uint32_t flags, std::uint32_t processId) = 0;
  virtual bool Process32First(ProcAddress fn, Handle snapshot, ProcessEntry32& entry) = 0;
  virtual bool Process32Next(ProcAddress fn, Handle snapshot, ProcessEntry32& entry) = 0;

  // CloseHandle on a process handle or snapshot. Never fails in a way the
  // logic could act on.
  virtual void CloseHandle(Handle handle) = 0;
};

}  // namespace platform
