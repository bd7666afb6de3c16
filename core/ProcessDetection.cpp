#include "core/ProcessDetection.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ErrorReport.h"
#include "payload/NameTests.h"
#include "res/resource.h"

using platform::Handle;
using platform::Platform;

namespace {

constexpr std::uint32_t kMaxProcessIds = 1024;  // 4096 bytes of identifiers
constexpr std::uint32_t kModuleNameChars = 260;
constexpr std::uint32_t kPauseOnHitMs = 1000;
constexpr std::uint32_t kProcessAccess = platform::kProcessQueryInformation | platform::kProcessVmRead;
constexpr std::uint32_t kImagePathChars = 1024;

// A process handle or snapshot of the listing, closed on every way out.
class ListingHandle {
 public:
  ListingHandle(platform::ProcessList& processes, Handle handle) : processes_(processes), handle_(handle) {}
  ~ListingHandle() {
    if (handle_ != platform::kNullHandle && handle_ != platform::kInvalidHandle) processes_.CloseHandle(handle_);
  }
  ListingHandle(const ListingHandle&) = delete;
  ListingHandle& operator=(const ListingHandle&) = delete;

  Handle Get() const { return handle_; }

 private:
  platform::ProcessList& processes_;
  Handle handle_;
};

bool IsProductProgram(std::string_view exeName) {
  const std::string upper = UpperCased(exeName);
  return upper.find("KALMTOR.EXE") != std::string::npos || upper.find("OSTREL.EXE") != std::string::npos;
}

// A path the system gave whole: a cut one (as long as the buffer) is none.
std::string WholePath(const char* path, std::uint32_t length) {
  if (length == 0 || length >= kImagePathChars - 1) return std::string();
  return std::string(path, length);
}

// The full path of the process's executable, for support: first with the
// least access (Vista on; it also reaches a process of another user), then
// through the process-status library as Windows XP allows. Empty when
// neither gives it; nothing else depends on it.
std::string ImagePathOf(const UpdateDialogState& dlg, Platform& sys, std::uint32_t processId) {
  char path[kImagePathChars] = {};
  if (dlg.m_pfnQueryFullProcessImageNameA != 0) {
    ListingHandle process(sys.processes,
                          sys.processes.OpenProcess(platform::kProcessQueryLimitedInformation, false, processId));
    if (process.Get() != platform::kNullHandle) {
      const std::uint32_t length =
          sys.processes.QueryImagePath(dlg.m_pfnQueryFullProcessImageNameA, process.Get(), path, kImagePathChars);
      const std::string found = WholePath(path, length);
      if (!found.empty()) return found;
    }
  }
  if (dlg.m_pfnGetModuleFileNameExA == 0) return std::string();
  ListingHandle process(sys.processes, sys.processes.OpenProcess(kProcessAccess, false, processId));
  if (process.Get() == platform::kNullHandle) return std::string();
  const std::uint32_t length =
      sys.processes.GetModulePath(dlg.m_pfnGetModuleFileNameExA, process.Get(), path, kImagePathChars);
  return WholePath(path, length);
}

// The name of a product program found, for the log.
// `found` gets the name and, for support, the process id and the path.
bool Found(const UpdateDialogState& dlg, Platform& sys, std::string_view exeName, std::uint32_t processId,
           std::string* found) {
  if (!IsProductProgram(exeName)) return false;
  if (found != nullptr) {
    const std::string path = ImagePathOf(dlg, sys, processId);
    found->assign(exeName);
    *found += " (Prozess " + std::to_string(processId) + ", " + (path.empty() ? "Pfad unbekannt" : path) + ")";
  }
  return true;
}

// A hit: the notice asks the user to close the program, and the next look
// comes no sooner than a second later.
int ReportHit(Platform& sys) {
  sys.ui.ShowControl(IDC_NOTICE, true);
  sys.system.Sleep(kPauseOnHitMs);
  return 1;
}

bool ResolveAll(UpdateDialogState& dlg, Platform& sys, const char* library,
                std::array<std::pair<const char*, platform::ProcAddress*>, 3> functions) {
  dlg.m_hProcessLib = sys.modules.Load(library);
  if (dlg.m_hProcessLib == 0) return false;
  for (const auto& [name, member] : functions) {
    *member = sys.modules.GetProcAddress(dlg.m_hProcessLib, name);
    if (*member == 0) return false;
  }
  return true;
}

bool HasSnapshotFunctions(const UpdateDialogState& dlg) {
  return dlg.m_pfnCreateToolhelp32Snapshot != 0 && dlg.m_pfnProcess32First != 0 && dlg.m_pfnProcess32Next != 0;
}

bool IsReady(const UpdateDialogState& dlg) {
  if (dlg.m_bUsePsapi)
    return dlg.m_pfnEnumProcesses != 0 && dlg.m_pfnEnumProcessModules != 0 && dlg.m_pfnGetModuleBaseNameA != 0;
  return HasSnapshotFunctions(dlg);
}

// Only the first module of each process is asked for: the executable.
bool RunsProductProgram(const UpdateDialogState& dlg, Platform& sys, std::uint32_t processId, std::string* found) {
  ListingHandle process(sys.processes, sys.processes.OpenProcess(kProcessAccess, false, processId));
  if (process.Get() == platform::kNullHandle) return false;
  platform::ModuleHandle module = 0;
  std::uint32_t needed = 0;
  if (!sys.processes.EnumProcessModules(dlg.m_pfnEnumProcessModules, process.Get(), &module, sizeof(module), needed))
    return false;
  char name[kModuleNameChars] = {};
  const std::uint32_t length =
      sys.processes.GetModuleBaseName(dlg.m_pfnGetModuleBaseNameA, process.Get(), module, name, kModuleNameChars);
  if (length == 0) return false;
  return Found(dlg, sys, std::string_view(name, length < kModuleNameChars ? length : kModuleNameChars - 1), processId,
               found);
}

// Hands each entry of the snapshot (its file name, its process id) to
// `visit` until `visit` returns true. False when the snapshot lists nothing.
template <typename Visit>
bool WalkSnapshot(const UpdateDialogState& dlg, Platform& sys, Handle snapshot, Visit visit) {
  platform::ProcessEntry32 entry{};
  entry.dwSize = sizeof(entry);
  if (!sys.processes.Process32First(dlg.m_pfnProcess32First, snapshot, entry)) return false;
  do {
    entry.szExeFile[sizeof(entry.szExeFile) - 1] = '\0';
    if (visit(std::string_view(entry.szExeFile), entry.th32ProcessID)) break;
  } while (sys.processes.Process32Next(dlg.m_pfnProcess32Next, snapshot, entry));
  return true;
}

// The ids of the processes a snapshot names as product programs: the
// snapshot names every process in one call, where the process-status walk
// reads each process's memory (a millisecond or more each under Wine). The
// walk then examines only these, so its answer stays the one that decides.
// Nothing when no snapshot could be taken or it lists nothing (it always
// holds the Updater itself): then every process is examined.
std::optional<std::vector<std::uint32_t>> ProductCandidates(const UpdateDialogState& dlg, Platform& sys,
                                                            Handle snapshot) {
  if (snapshot == platform::kInvalidHandle) return std::nullopt;
  std::vector<std::uint32_t> candidates;
  const bool listed = WalkSnapshot(dlg, sys, snapshot, [&](std::string_view exeName, std::uint32_t processId) {
    if (IsProductProgram(exeName)) candidates.push_back(processId);
    return false;
  });
  if (!listed) return std::nullopt;
  return candidates;
}

bool FindWithProcessStatus(const UpdateDialogState& dlg, Platform& sys, std::string* found) {
  // Held open over the walk: both listings are one look at the system.
  ListingHandle snapshot(sys.processes, HasSnapshotFunctions(dlg)
                                            ? sys.processes.CreateSnapshot(dlg.m_pfnCreateToolhelp32Snapshot,
                                                                           platform::kSnapProcess, 0)
                                            : platform::kInvalidHandle);
  const std::optional<std::vector<std::uint32_t>> candidates = ProductCandidates(dlg, sys, snapshot.Get());
  if (candidates && candidates->empty()) return false;

  std::array<std::uint32_t, kMaxProcessIds> ids{};
  std::uint32_t bytesReturned = 0;
  if (!sys.processes.EnumProcesses(dlg.m_pfnEnumProcesses, ids.data(), sizeof(ids), bytesReturned)) return false;
  const std::uint32_t count = bytesReturned / sizeof(std::uint32_t);
  for (std::uint32_t i = 0; i < count && i < kMaxProcessIds; ++i) {
    if (candidates && std::find(candidates->begin(), candidates->end(), ids[i]) == candidates->end()) continue;
    if (RunsProductProgram(dlg, sys, ids[i], found)) return true;
  }
  return false;
}

int LookWithProcessStatus(const UpdateDialogState& dlg, Platform& sys, std::string* found) {
  return FindWithProcessStatus(dlg, sys, found) ? ReportHit(sys) : 0;
}

int LookWithToolHelp(const UpdateDialogState& dlg, Platform& sys, std::string* found) {
  ListingHandle snapshot(sys.processes,
                         sys.processes.CreateSnapshot(dlg.m_pfnCreateToolhelp32Snapshot, platform::kSnapProcess, 0));
  if (snapshot.Get() == platform::kInvalidHandle) return 0;
  bool hit = false;
  WalkSnapshot(dlg, sys, snapshot.Get(), [&](std::string_view exeName, std::uint32_t processId) {
    return hit = Found(dlg, sys, exeName, processId, found);
  });
  return hit ? ReportHit(sys) : 0;
}

// The path functions, and for the process-status walk the snapshot that
// narrows it, are looked up apart from the listing's: a Windows without them
// still lists.
void ResolveHelpers(UpdateDialogState& dlg, Platform& sys) {
  if (dlg.m_bUsePsapi)
    dlg.m_pfnGetModuleFileNameExA = sys.modules.GetProcAddress(dlg.m_hProcessLib, "GetModuleFileNameExA");
  // Kernel32 stays loaded for the process's life; this reference is not kept.
  const platform::ModuleHandle kernel = sys.modules.Load("Kernel32");
  if (kernel == 0) return;
  dlg.m_pfnQueryFullProcessImageNameA = sys.modules.GetProcAddress(kernel, "QueryFullProcessImageNameA");
  if (dlg.m_bUsePsapi) {
    dlg.m_pfnCreateToolhelp32Snapshot = sys.modules.GetProcAddress(kernel, "CreateToolhelp32Snapshot");
    dlg.m_pfnProcess32First = sys.modules.GetProcAddress(kernel, "Process32First");
    dlg.m_pfnProcess32Next = sys.modules.GetProcAddress(kernel, "Process32Next");
  }
  sys.modules.Free(kernel);
}

}  // namespace

void SetUpProcessList(UpdateDialogState& dlg, Platform& sys, std::uint32_t platformId, std::uint32_t majorVersion) {
  bool ready = false;
  if (platformId == platform::kPlatformWin32Nt && majorVersion >= 4) {
    dlg.m_bUsePsapi = 1;
    ready = ResolveAll(dlg, sys, "PSAPI",
                       {{{"EnumProcesses", &dlg.m_pfnEnumProcesses},
                         {"EnumProcessModules", &dlg.m_pfnEnumProcessModules},
                         {"GetModuleBaseNameA", &dlg.m_pfnGetModuleBaseNameA}}});
  } else {
    ready = ResolveAll(dlg, sys, "Kernel32",
                       {{{"CreateToolhelp32Snapshot", &dlg.m_pfnCreateToolhelp32Snapshot},
                         {"Process32First", &dlg.m_pfnProcess32First},
                         {"Process32Next", &dlg.m_pfnProcess32Next}}});
  }
  if (ready) {
    ResolveHelpers(dlg, sys);
    return;
  }
  dlg.m_bNoProcessList = 1;
  DlgMessageBox(sys, platform::BoxPurpose::Notice, "Bitte beenden Sie alle Kalmtor & Ostrel Programme", nullptr,
                platform::kMbOk);
}

// Without a finished set-up no function address can be trusted: report
// nothing found rather than call through a null address.
int IsProductRunning(const UpdateDialogState& dlg, Platform& sys, std::string* found) {
  if (dlg.m_bNoProcessList || !IsReady(dlg)) return 0;
  return dlg.m_bUsePsapi ? LookWithProcessStatus(dlg, sys, found) : LookWithToolHelp(dlg, sys, found);
}

namespace {

// Every hit has already paused a second, so this looks once a second.
bool WaitWhileRunning(const UpdateDialogState& dlg, const RunOptions& options, Platform& sys, RunLog& log) {
  const std::optional<std::uint32_t> limitSeconds = options.WaitLimitSeconds();
  const std::uint32_t start = sys.system.TickCount();  // compared by 32-bit difference across a wrap
  std::string running;
  std::string named;
  while (IsProductRunning(dlg, sys, &running) == 1) {
    if (running != named) log.Format("Warten: %s läuft", running.c_str());
    named = running;
    const std::uint32_t waitedMs = sys.system.TickCount() - start;
    if (limitSeconds && waitedMs >= std::uint64_t{*limitSeconds} * 1000) {
      log.Format("Warten aufgegeben nach %u s: %s läuft noch", static_cast<unsigned>(waitedMs / 1000),
                 running.c_str());
      return false;
    }
  }
  if (named.empty()) {
    log.Write("Warten: kein Kalmtor- oder Ostrel-Programm läuft");
  } else {
    log.Format("Warten beendet nach %u s", static_cast<unsigned>((sys.system.TickCount() - start) / 1000));
  }
  return true;
}

}  // namespace

bool WaitForProductPrograms(const UpdateDialogState& dlg, const RunOptions& options, Platform& sys, RunLog& log) {
  bool free = true;
  if (!dlg.m_bNoProcessList && dlg.IsFullUpdate()) free = WaitWhileRunning(dlg, options, sys, log);
  sys.ui.ShowControl(IDC_NOTICE, false);
  return free;
}
