#pragma once
// What the start-up decided about the run, handed whole to the worker: the
// installation folder, the kind of update and the start-up's answers (the
// members of the update dialog the start-up sets). Flags are 32-bit
// integers holding 0 or 1. All of them are written before the worker
// starts, which works on its own copy; the only value both threads change
// afterwards is the run state (RunState).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/CheckedResults.h"
#include "core/KeptFiles.h"
#include "platform/Processes.h"

struct UpdateDialogState {
  // The installation folder, ending with a backslash: found once by the
  // start-up; every later step works below it.
  std::string m_strInstallDir;
  // Most significant half of the installed main program's file version; 0
  // when unreadable.
  std::uint32_t m_dwMainFileVersionMS = 0;
  std::int32_t m_bUsePsapi = 0;
  std::int32_t m_bNoProcessList = 0;
  std::int32_t m_bCatalogPayload = 0;
  std::int32_t m_bWbkUpdate = 0;
  std::int32_t m_bCheckAdmin = 1;
  std::int32_t m_bCadSetup = 0;
  std::int32_t m_nCadVersion = 4;
  std::int32_t m_bCad32Bit = 0;
  std::int32_t m_nCadSetupIndex = 0;
  platform::ModuleHandle m_hProcessLib = 0;
  platform::ProcAddress m_pfnCreateToolhelp32Snapshot = 0;
  platform::ProcAddress m_pfnProcess32First = 0;
  platform::ProcAddress m_pfnProcess32Next = 0;
  platform::ProcAddress m_pfnEnumProcesses = 0;
  platform::ProcAddress m_pfnEnumProcessModules = 0;
  platform::ProcAddress m_pfnGetModuleBaseNameA = 0;
  // For the log only: the path of a program waited for. Either may be 0
  // (Windows XP lacks the first); the detection never needs them.
  platform::ProcAddress m_pfnQueryFullProcessImageNameA = 0;
  platform::ProcAddress m_pfnGetModuleFileNameExA = 0;
  // The folders the start-up created in the installation folder (names
  // relative to it): an update that fails removes them again when empty.
  std::vector<std::string> m_astrCreatedFolders;
  // A delta's bases as the start-up's check read them, still open against
  // writers: the worker reads them through these handles and closes them
  // before the backups go. Shared with the worker's copy; null when none.
  std::shared_ptr<KeptFiles> m_pHeldBases;
  // The small patches' results the start-up made and checked while it read
  // their bases; null when none.
  std::shared_ptr<CheckedResults> m_pCheckedResults;

  // A full update: neither a catalogue nor a companion CAD payload.
  bool IsFullUpdate() const { return !m_bCatalogPayload && !m_bCadSetup; }
};
