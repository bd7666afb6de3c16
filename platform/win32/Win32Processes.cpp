#include "platform/win32/Win32Processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>

namespace platform {

namespace {

// The seam's handles and records must be exactly what the system fills.
static_assert(sizeof(PROCESSENTRY32) == 296, "8-bit tool-help process entry");
static_assert(sizeof(platform::ProcessEntry32) == sizeof(PROCESSENTRY32));
static_assert(offsetof(platform::ProcessEntry32, szExeFile) == offsetof(PROCESSENTRY32, szExeFile));
static_assert(sizeof(platform::ModuleHandle) == sizeof(HMODULE));
static_assert(sizeof(platform::Handle) == sizeof(HANDLE));

using EnumProcessesFn = BOOL(WINAPI*)(DWORD* ids, DWORD bytes, DWORD* bytesReturned);
using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded);
using GetModuleBaseNameAFn = DWORD(WINAPI*)(HANDLE process, HMODULE module, LPSTR name, DWORD size);
using CreateToolhelp32SnapshotFn = HANDLE(WINAPI*)(DWORD flags, DWORD processId);
using Process32Fn = BOOL(WINAPI*)(HANDLE snapshot, PROCESSENTRY32* entry);

template <typename Function>
Function as(platform::ProcAddress address) {
  return reinterpret_cast<Function>(address);
}

// INVALID_HANDLE_VALUE is all bits set, which is kInvalidHandle.
HANDLE toHandle(platform::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool Win32ProcessList::enumProcesses(platform::ProcAddress fn, std::uint32_t* ids, std::uint32_t bytes,
                                     std::uint32_t& bytesReturned) {
  static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
  DWORD returned = 0;
  const BOOL succeeded = as<EnumProcessesFn>(fn)(reinterpret_cast<DWORD*>(ids), bytes, &returned);
  bytesReturned = returned;
  return succeeded != FALSE;
}

platform::Handle Win32ProcessList::openProcess(std::uint32_t access, bool inherit, std::uint32_t processId) {
  return reinterpret_cast<platform::Handle>(::OpenProcess(access, inherit ? TRUE : FALSE, processId));
}

bool Win32ProcessList::enumProcessModules(platform::ProcAddress fn, platform::Handle process,
                                          platform::ModuleHandle* modules, std::uint32_t bytes,
                                          std::uint32_t& bytesNeeded) {
  DWORD needed = 0;
  const BOOL succeeded =
      as<EnumProcessModulesFn>(fn)(toHandle(process), reinterpret_cast<HMODULE*>(modules), bytes, &needed);
  bytesNeeded = needed;
  return succeeded != FALSE;
}

std::uint32_t Win32ProcessList::getModuleBaseName(platform::ProcAddress fn, platform::Handle process,
                                                  platform::ModuleHandle module, char* name, std::uint32_t size) {
  return as<GetModuleBaseNameAFn>(fn)(toHandle(process), reinterpret_cast<HMODULE>(module), name, size);
}

platform::Handle Win32ProcessList::createSnapshot(platform::ProcAddress fn, std::uint32_t flags,
                                                  std::uint32_t processId) {
  return reinterpret_cast<platform::Handle>(as<CreateToolhelp32SnapshotFn>(fn)(flags, processId));
}

bool Win32ProcessList::process32First(platform::ProcAddress fn, platform::Handle snapshot,
                                      platform::ProcessEntry32& entry) {
  return as<Process32Fn>(fn)(toHandle(snapshot), reinterpret_cast<PROCESSENTRY32*>(&entry)) != FALSE;
}

bool Win32ProcessList::process32Next(platform::ProcAddress fn, platform::Handle snapshot,
                                     platform::ProcessEntry32& entry) {
  return as<Process32Fn>(fn)(toHandle(snapshot), reinterpret_cast<PROCESSENTRY32*>(&entry)) != FALSE;
}

void Win32ProcessList::closeHandle(platform::Handle handle) { ::CloseHandle(toHandle(handle)); }

}  // namespace platform
