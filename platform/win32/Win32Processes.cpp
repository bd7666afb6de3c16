/*
 * Forwards each process-listing call of the seam to a system function whose address the caller
 * passes in as fn, cast to that function's exact signature. Only OpenProcess and CloseHandle call
 * kernel32 directly. The static asserts tie the seam's handles and entry records to the system
 * layouts, so arrays and records are passed by reinterpret_cast without copying. Process and
 * snapshot handles returned here are raw and must be released through CloseHandle.
 */
#include "platform/win32/Win32Processes.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstddef>

namespace platform {

namespace {

// The seam's handles and records must be exactly what the system fills.
static_assert(sizeof(PROCESSENTRY32) == 296, "8-bit tool-help process entry");
// The size and the szExeFile offset must match for the seam's entry to be filled in place.
static_assert(sizeof(platform::ProcessEntry32) == sizeof(PROCESSENTRY32));
static_assert(offsetof(platform::ProcessEntry32, szExeFile) == offsetof(PROCESSENTRY32, szExeFile));
static_assert(sizeof(platform::ModuleHandle) == sizeof(HMODULE));
static_assert(sizeof(platform::Handle) == sizeof(HANDLE));

using EnumProcessesFn = BOOL(WINAPI*)(DWORD* ids, DWORD bytes, DWORD* bytesReturned);
using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded);
using GetModuleBaseNameAFn = DWORD(WINAPI*)(HANDLE process, HMODULE module, LPSTR name, DWORD size);
using QueryFullProcessImageNameAFn = BOOL(WINAPI*)(HANDLE process, DWORD flags, LPSTR path, DWORD* size);
using GetModuleFileNameExAFn = DWORD(WINAPI*)(HANDLE process, HMODULE module, LPSTR path, DWORD size);
using CreateToolhelp32SnapshotFn = HANDLE(WINAPI*)(DWORD flags, DWORD processId);
using Process32Fn = BOOL(WINAPI*)(HANDLE snapshot, PROCESSENTRY32* entry);

// Nothing checks that the address really has this signature; calling through a wrong type is
// undefined.
template <typename Function>
Function As(platform::ProcAddress address) {
  return reinterpret_cast<Function>(address);
}

// INVALID_HANDLE_VALUE is all bits set, which is kInvalidHandle.
HANDLE ToHandle(platform::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

// bytes and bytesReturned count bytes, not IDs. When bytesReturned equals bytes, the array may
// have been too small.
bool Win32ProcessList::EnumProcesses(platform::ProcAddress fn, std::uint32_t* ids, std::uint32_t bytes,
                                     std::uint32_t& bytesReturned) {
  static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
  DWORD returned = 0;
  const BOOL succeeded = As<EnumProcessesFn>(fn)(reinterpret_cast<DWORD*>(ids), bytes, &returned);
  bytesReturned = returned;
  return succeeded != FALSE;
}

platform::Handle Win32ProcessList::OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) {
  // Returns 0 on failure; the last error holds the reason.
  return reinterpret_cast<platform::Handle>(::OpenProcess(access, inherit ? TRUE : FALSE, processId));
}

bool Win32ProcessList::EnumProcessModules(platform::ProcAddress fn, platform::Handle process,
                                          platform::ModuleHandle* modules, std::uint32_t bytes,
                                          std::uint32_t& bytesNeeded) {
  DWORD needed = 0;
  const BOOL succeeded =
      As<EnumProcessModulesFn>(fn)(ToHandle(process), reinterpret_cast<HMODULE*>(modules), bytes, &needed);
  bytesNeeded = needed;
  return succeeded != FALSE;
}

std::uint32_t Win32ProcessList::GetModuleBaseName(platform::ProcAddress fn, platform::Handle process,
                                                  platform::ModuleHandle module, char* name, std::uint32_t size) {
  return As<GetModuleBaseNameAFn>(fn)(ToHandle(process), reinterpret_cast<HMODULE>(module), name, size);
}

// size goes in as the buffer length in characters and comes back as the path length without the
// terminator. Flags 0 ask for the Win32 path form, and failure returns 0.
std::uint32_t Win32ProcessList::QueryImagePath(platform::ProcAddress fn, platform::Handle process,
                                                          char* path, std::uint32_t size) {
  DWORD length = size;
  if (As<QueryFullProcessImageNameAFn>(fn)(ToHandle(process), 0, path, &length) == FALSE) return 0;
  return length;
}

std::uint32_t Win32ProcessList::GetModulePath(platform::ProcAddress fn, platform::Handle process, char* path,
                                                    std::uint32_t size) {
  // A null module asks for the path of the process's main executable.
  return As<GetModuleFileNameExAFn>(fn)(ToHandle(process), nullptr, path, size);
}

platform::Handle Win32ProcessList::CreateSnapshot(platform::ProcAddress fn, std::uint32_t flags,
                                                  std::uint32_t processId) {
  // Failure returns kInvalidHandle rather than 0.
  return reinterpret_cast<platform::Handle>(As<CreateToolhelp32SnapshotFn>(fn)(flags, processId));
}

bool Win32ProcessList::Process32First(platform::ProcAddress fn, platform::Handle snapshot,
                                      platform::ProcessEntry32& entry) {
  return As<Process32Fn>(fn)(ToHandle(snapshot), reinterpret_cast<PROCESSENTRY32*>(&entry)) != FALSE;
}

bool Win32ProcessList::Process32Next(platform::ProcAddress fn, platform::Handle snapshot,
                                     platform::ProcessEntry32& entry) {
  // Shares one signature with Process32First; false ends the enumeration.
  return As<Process32Fn>(fn)(ToHandle(snapshot), reinterpret_cast<PROCESSENTRY32*>(&entry)) != FALSE;
}

void Win32ProcessList::CloseHandle(platform::Handle handle) { ::CloseHandle(ToHandle(handle)); }

}  // namespace platform
