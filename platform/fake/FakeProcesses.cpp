/*
 * Fakes loading libraries and the process-listing functions found in them. FakeModules holds a
 * table of libraries and their function names, which tests can shrink; GetProcAddress hands out a
 * token derived from the function's name. Every FakeProcessList call first checks that the address
 * it is given is the token of the function it stands for, and counts mismatches. Processes are
 * seen through EnumProcesses or a toolhelp snapshot; each fresh look ages processes with a limited
 * life. Handles from OpenProcess keep their access mask, which decides which queries answer.
 */
#include "platform/fake/FakeProcesses.h"

#include <algorithm>
#include <cstring>

#include "payload/NameTests.h"

namespace fake {

namespace {

// Stable token per function name, so a test can tell which one was passed.
platform::ProcAddress TokenOf(const std::string& function) {
  // Hashes the name byte by byte, xor then multiply, so the same name always gives the same token.
  platform::ProcAddress hash = 0x811C9DC5u;
  for (unsigned char c : function) hash = (hash ^ c) * 0x01000193u;
  // Clearing the top bit and the low four bits, then setting bit 0, keeps every token nonzero, and
  // 0 is what a failed lookup returns.
  return (hash & 0x7FFFFFF0u) | 0x1u;
}
}  // namespace

FakeModules::FakeModules() {
  // Keys are upper-cased, as Load upper-cases the name it is given; no extension is added, so
  // "psapi.dll" does not match the PSAPI entry.
  libraries_["PSAPI"] = {"EnumProcesses", "EnumProcessModules", "GetModuleBaseNameA", "GetModuleFileNameExA"};
  libraries_["KERNEL32"] = {"CreateToolhelp32Snapshot", "Process32First", "Process32Next",
                            "QueryFullProcessImageNameA"};
  libraries_["SHELL32.DLL"] = {"IsUserAnAdmin"};
  libraries_["NETAPI32.DLL"] = {"NetUserGetInfo", "NetApiBufferFree"};
  libraries_["ADVAPI32.DLL"] = {"CreateProcessWithLogonW"};
}

// Later Loads of that library return 0.
void FakeModules::RemoveLibrary(const std::string& name) { libraries_.erase(UpperCased(name)); }

void FakeModules::RemoveFunction(const std::string& library, const std::string& function) {
  // operator[] adds an empty entry for a library not in the table, so a later Load of it succeeds
  // while every lookup in it gives 0.
  libraries_[UpperCased(library)].erase(function);
}

// Lists names in handle order; loading the same library twice lists it twice.
std::vector<std::string> FakeModules::Loaded() const {
  std::vector<std::string> names;
  for (const auto& [handle, name] : handles_) names.push_back(name);
  return names;
}

platform::ModuleHandle FakeModules::Load(const char* name) {
  const std::string key = UpperCased(name);
  // An unknown library yields handle 0.
  if (!libraries_.count(key)) return 0;
  const platform::ModuleHandle handle = nextHandle_;
  nextHandle_ += 0x10000;
  handles_[handle] = key;
  return handle;
}

platform::ProcAddress FakeModules::GetProcAddress(platform::ModuleHandle module, const char* name) {
  const auto it = handles_.find(module);
  // Function names match case-sensitively. A library removed after its Load is recreated empty by
  // operator[], so every name in it then gives 0.
  if (it == handles_.end() || !libraries_[it->second].count(name)) return 0;
  return TokenOf(name);
}

void FakeModules::Free(platform::ModuleHandle module) {
  handles_.erase(module);
  // Counts every call, unknown handles included.
  ++frees_;
}

bool FakeProcessList::Resolved(platform::ProcAddress fn, const char* function) {
  // An address of 0, or the token of another function, fails and is counted in unresolvedCalls_.
  if (fn != 0 && fn == TokenOf(function)) return true;
  ++unresolvedCalls_;
  return false;
}

// One look at the process list: processes with a limited life age by one.
void FakeProcessList::StartLook() {
  ++looks_;
  // looksLeft 0 means gone, and a negative value never counts down. With looksLeft 2, a process
  // shows in two looks and is missing from the third.
  for (Process& process : processes_)
    if (process.looksLeft > 0) --process.looksLeft;
}

const FakeProcessList::Process* FakeProcessList::ById(std::uint32_t id) const {
  // Searches the live list rather than a snapshot, so a process whose looks ran out can still be
  // found by id.
  for (const Process& process : processes_)
    if (process.id == id) return &process;
  return nullptr;
}

bool FakeProcessList::EnumProcesses(platform::ProcAddress fn, std::uint32_t* ids, std::uint32_t bytes,
                                    std::uint32_t& bytesReturned) {
  if (!Resolved(fn, "EnumProcesses")) return false;
  // Recorded before the failListing_ check, so a test sees the buffer size even when listing
  // fails.
  lastEnumBytes_ = bytes;
  if (failListing_) return false;
  std::vector<std::uint32_t> alive;
  // A fresh look ages processes; while a snapshot is open, the newest one (the highest handle) is
  // reused without aging.
  if (snapshots_.empty()) {
    for (const Process& process : processes_)
      if (process.looksLeft != 0) alive.push_back(process.id);
    StartLook();
  } else {
    // Beside an open snapshot: the same look at the same processes.
    for (const Process& process : snapshots_.rbegin()->second) alive.push_back(process.id);
  }
  // Only whole ids that fit are copied: with 10 processes and 16 bytes, 4 ids go out and
  // bytesReturned is 16.
  const std::size_t count = std::min<std::size_t>(alive.size(), bytes / 4);
  std::copy_n(alive.begin(), count, ids);
  bytesReturned = static_cast<std::uint32_t>(count * 4);
  return true;
}

// The inherit flag is ignored. Handles share one counter with snapshots.
platform::Handle FakeProcessList::OpenProcess(std::uint32_t access, bool, std::uint32_t processId) {
  ++openCalls_;
  const Process* process = ById(processId);
  if (!process || !process->canOpen) return platform::kNullHandle;
  const platform::Handle handle = nextHandle_++;
  open_[handle] = processId;
  accessOf_[handle] = access;
  return handle;
}

// As on Windows, a process's modules and their names are read only through
// a handle opened for both querying and reading its memory.
const FakeProcessList::Process* FakeProcessList::Readable(platform::Handle process) const {
  constexpr std::uint32_t kNeeded = platform::kProcessQueryInformation | platform::kProcessVmRead;
  const auto it = open_.find(process);
  // at() cannot throw here, as OpenProcess fills open_ and accessOf_ together and CloseHandle
  // erases from both.
  if (it == open_.end() || (accessOf_.at(process) & kNeeded) != kNeeded) return nullptr;
  return ById(it->second);
}

// The image path needs only the least query right, which Vista brought.
const FakeProcessList::Process* FakeProcessList::Queryable(platform::Handle process) const {
  constexpr std::uint32_t kEither = platform::kProcessQueryInformation | platform::kProcessQueryLimitedInformation;
  const auto it = open_.find(process);
  if (it == open_.end() || (accessOf_.at(process) & kEither) == 0) return nullptr;
  return ById(it->second);
}

std::uint32_t FakeProcessList::QueryImagePath(platform::ProcAddress fn, platform::Handle process,
                                                         char* path, std::uint32_t size) {
  if (!Resolved(fn, "QueryFullProcessImageNameA")) return 0;
  const Process* found = Queryable(process);
  // There is no truncation: the path and its terminator must fit, so a 10-character path needs a
  // size of at least 11, otherwise 0 is returned.
  if (!found || found->imagePath.empty() || found->imagePath.size() >= size) return 0;
  std::memcpy(path, found->imagePath.c_str(), found->imagePath.size() + 1);
  return static_cast<std::uint32_t>(found->imagePath.size());
}

std::uint32_t FakeProcessList::GetModulePath(platform::ProcAddress fn, platform::Handle process, char* path,
                                                   std::uint32_t size) {
  if (!Resolved(fn, "GetModuleFileNameExA")) return 0;
  const Process* found = Readable(process);
  if (!found || found->imagePath.empty() || size == 0) return 0;
  // Truncates to size - 1 characters: a 20-character path with a size of 8 yields 7 characters and
  // a terminator, and returns 7.
  const std::size_t length = std::min<std::size_t>(found->imagePath.size(), size - 1);
  std::memcpy(path, found->imagePath.data(), length);
  path[length] = '\0';
  return static_cast<std::uint32_t>(length);
}

bool FakeProcessList::EnumProcessModules(platform::ProcAddress fn, platform::Handle process,
                                         platform::ModuleHandle* modules, std::uint32_t bytes,
                                         std::uint32_t& bytesNeeded) {
  if (!Resolved(fn, "EnumProcessModules")) return false;
  lastModuleBytes_ = bytes;
  const Process* found = Readable(process);
  if (!found || !found->canReadName) return false;
  // Fills only the first slot, and only if it fits, yet always reports three slots needed.
  if (bytes >= sizeof(platform::ModuleHandle)) modules[0] = 0x400000;
  bytesNeeded = 3 * sizeof(platform::ModuleHandle);
  return true;
}

std::uint32_t FakeProcessList::GetModuleBaseName(platform::ProcAddress fn, platform::Handle process,
                                                 platform::ModuleHandle, char* name, std::uint32_t size) {
  if (!Resolved(fn, "GetModuleBaseNameA")) return 0;
  const Process* found = Readable(process);
  if (!found || !found->canReadName || size == 0) return 0;
  // Truncates like GetModulePath.
  const std::size_t length = std::min<std::size_t>(found->exeName.size(), size - 1);
  std::memcpy(name, found->exeName.data(), length);
  name[length] = '\0';
  return static_cast<std::uint32_t>(length);
}

platform::Handle FakeProcessList::CreateSnapshot(platform::ProcAddress fn, std::uint32_t, std::uint32_t) {
  // The flags and process id are ignored; failure returns kInvalidHandle, not a null handle.
  if (!Resolved(fn, "CreateToolhelp32Snapshot") || failListing_ || failSnapshot_) return platform::kInvalidHandle;
  // Copies are kept, so later changes to the list leave the snapshot as it was.
  std::vector<Process> alive;
  for (const Process& process : processes_)
    if (process.looksLeft != 0) alive.push_back(process);
  // Aging comes after the copy, so a process on its last look still appears in this snapshot.
  StartLook();
  const platform::Handle handle = nextHandle_++;
  snapshots_[handle] = std::move(alive);
  cursor_[handle] = 0;
  return handle;
}

bool FakeProcessList::FillEntry(platform::Handle snapshot, platform::ProcessEntry32& entry) {
  const auto it = snapshots_.find(snapshot);
  // dwSize must equal the structure's size.
  if (it == snapshots_.end() || entry.dwSize != sizeof(platform::ProcessEntry32)) return false;
  std::size_t& cursor = cursor_[snapshot];
  if (cursor >= it->second.size()) return false;
  const Process& process = it->second[cursor++];
  entry.th32ProcessID = process.id;
  // Exe names longer than szExeFile allows are cut to fit with their terminator.
  const std::size_t length = std::min<std::size_t>(process.exeName.size(), sizeof(entry.szExeFile) - 1);
  std::memcpy(entry.szExeFile, process.exeName.data(), length);
  entry.szExeFile[length] = '\0';
  return true;
}

bool FakeProcessList::Process32First(platform::ProcAddress fn, platform::Handle snapshot,
                                     platform::ProcessEntry32& entry) {
  if (!Resolved(fn, "Process32First")) return false;
  // dwSize is recorded before any check; resetting the cursor restarts the walk, even for an
  // unknown handle.
  entrySizes_.push_back(entry.dwSize);
  cursor_[snapshot] = 0;
  return FillEntry(snapshot, entry);
}

bool FakeProcessList::Process32Next(platform::ProcAddress fn, platform::Handle snapshot,
                                    platform::ProcessEntry32& entry) {
  if (!Resolved(fn, "Process32Next")) return false;
  // Continues from the cursor, which CreateSnapshot set to 0, so Next works without First.
  return FillEntry(snapshot, entry);
}

void FakeProcessList::CloseHandle(platform::Handle handle) {
  // One close serves either kind of handle; once no snapshot is open, EnumProcesses takes fresh
  // looks again.
  open_.erase(handle);
  accessOf_.erase(handle);
  snapshots_.erase(handle);
  cursor_.erase(handle);
}

}  // namespace fake
