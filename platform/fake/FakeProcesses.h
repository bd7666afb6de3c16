#pragma once
// Scripted libraries and process table. Function addresses are tokens the
// fake hands out by name; a listing call with a token that does not belong to
// that function counts as a call of something unresolved.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Processes.h"

namespace fake {

class FakeModules : public platform::Modules {
 public:
  FakeModules();
  void RemoveLibrary(const std::string& name);
  void RemoveFunction(const std::string& library, const std::string& function);

  std::vector<std::string> Loaded() const;  // libraries loaded and not freed
  int FreeCount() const { return frees_; }

  platform::ModuleHandle Load(const char* name) override;
  platform::ProcAddress GetProcAddress(platform::ModuleHandle module, const char* name) override;
  void Free(platform::ModuleHandle module) override;

 private:
  std::map<std::string, std::set<std::string>> libraries_;  // upper-cased name -> exports
  std::map<platform::ModuleHandle, std::string> handles_;
  platform::ModuleHandle nextHandle_ = 0x10000000;
  int frees_ = 0;
};

class FakeProcessList : public platform::ProcessList {
 public:
  struct Process {
    std::uint32_t id;
    std::string exeName;
    bool canOpen = true;     // OpenProcess with 0x410 succeeds
    bool canReadName = true; // module and name queries succeed
    int looksLeft = -1;      // ends after this many looks; -1: runs on
    std::string imagePath = {};  // its executable's full path; empty: the path queries fail
  };

  explicit FakeProcessList(const FakeModules& modules) : modules_(modules) {}

  void AddProcess(Process process) { processes_.push_back(std::move(process)); }
  void Clear() { processes_.clear(); }
  void FailListing(bool fail) { failListing_ = fail; }
  void FailSnapshot(bool fail) { failSnapshot_ = fail; }  // the tool-help snapshot alone

  int Looks() const { return looks_; }
  int UnresolvedCalls() const { return unresolvedCalls_; }
  int OpenHandles() const { return static_cast<int>(open_.size() + snapshots_.size()); }
  int OpenCalls() const { return openCalls_; }  // processes asked for, opened or not
  // Size fields seen by Process32First, and bytes offered to EnumProcesses and
  // EnumProcessModules.
  const std::vector<std::uint32_t>& EntrySizes() const { return entrySizes_; }
  std::uint32_t LastEnumBytes() const { return lastEnumBytes_; }
  std::uint32_t LastModuleBytes() const { return lastModuleBytes_; }

  bool EnumProcesses(platform::ProcAddress fn, std::uint32_t* ids, std::uint32_t bytes,
                     std::uint32_t& bytesReturned) override;
  platform::Handle OpenProcess(std::uint32_t access, bool inherit, std::uint32_t processId) override;
  bool EnumProcessModules(platform::ProcAddress fn, platform::Handle process, platform::ModuleHandle* modules,
                          std::uint32_t bytes, std::uint32_t& bytesNeeded) override;
  std::uint32_t GetModuleBaseName(platform::ProcAddress fn, platform::Handle process, platform::ModuleHandle module,
                                  char* name, std::uint32_t size) override;
  std::uint32_t QueryImagePath(platform::ProcAddress fn, platform::Handle process, char* path,
                                          std::uint32_t size) override;
  std::uint32_t GetModulePath(platform::ProcAddress fn, platform::Handle process, char* path,
                                    std::uint32_t size) override;
  platform::Handle CreateSnapshot(platform::ProcAddress fn, std::uint32_t flags, std::uint32_t processId) override;
  bool Process32First(platform::ProcAddress fn, platform::Handle snapshot, platform::ProcessEntry32& entry) override;
  bool Process32Next(platform::ProcAddress fn, platform::Handle snapshot, platform::ProcessEntry32& entry) override;
  void CloseHandle(platform::Handle handle) override;

 private:
  bool Resolved(platform::ProcAddress fn, const char* function);
  void StartLook();
  const Process* ById(std::uint32_t id) const;
  const Process* Readable(platform::Handle process) const;
  const Process* Queryable(platform::Handle process) const;
  bool FillEntry(platform::Handle snapshot, platform::ProcessEntry32& entry);

  const FakeModules& modules_;
  std::vector<Process> processes_;
  std::map<platform::Handle, std::uint32_t> open_;           // process handle -> id
  std::map<platform::Handle, std::uint32_t> accessOf_;       // process handle -> access granted
  std::map<platform::Handle, std::vector<Process>> snapshots_;  // snapshot -> copy
  std::map<platform::Handle, std::size_t> cursor_;
  std::vector<std::uint32_t> entrySizes_;
  std::uint32_t lastEnumBytes_ = 0;
  std::uint32_t lastModuleBytes_ = 0;
  platform::Handle nextHandle_ = 0x100;
  bool failListing_ = false;
  bool failSnapshot_ = false;
  int openCalls_ = 0;
  int looks_ = 0;
  int unresolvedCalls_ = 0;
};

}  // namespace fake
