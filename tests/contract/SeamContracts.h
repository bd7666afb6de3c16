#pragma once
// What the seam's interfaces promise, as tables of cases shared by both
// sides: the native unit tests run them against platform/fake, the Windows
// seam tests under Wine against platform/win32, so a fake that drifts from
// Windows fails a test. Each case acts through the interface alone and
// reduces what it saw to one number (an error code, or 1/0 for yes/no).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace contract {

// What a side provides before a case runs.
struct Scratch {
  std::string folder;   // an existing, empty folder, without a trailing backslash
  std::string key;      // a key below HKEY_LOCAL_MACHINE that does not exist yet
  std::string program;  // an existing program that, given "/c exit 0", ends at once with 0
};

struct Case {
  const char* name;
  std::uint32_t (*act)(platform::Platform& sys, const Scratch& scratch);
  // The outcomes Windows may give (Wine and Windows differ on some codes).
  std::vector<std::uint32_t> allowed;
};

const std::vector<Case>& FileSystemCases();
const std::vector<Case>& RegistryCases();
// Modules and the process list. The side lists at least one process whose
// executable's path both path queries read.
const std::vector<Case>& ProcessCases();
const std::vector<Case>& LauncherCases();
// Folders held open as themselves (FileSystem::OpenFolder).
const std::vector<Case>& HeldFolderCases();
// A file held for reading while others may rename or delete it: the handle
// stays on the file.
const std::vector<Case>& HeldFileCases();
// System calls: the lock of one Updater at a time.
const std::vector<Case>& SystemCases();

// Prints the case's name as the test's name.
std::string CaseName(const Case& c);

}  // namespace contract
