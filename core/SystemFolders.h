#pragma once
// The system folders the companion CAD product goes into, as the system
// records them. The elevated Updater writes and starts programs there, so
// the user's environment (ProgramW6432, PROGRAMDATA) never decides them.
#include <string>

#include "platform/Platform.h"

// Where the system records the 64-bit program files folder.
inline constexpr const char* kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
inline constexpr const char* kProgramFiles64Value = "ProgramW6432Dir";

// The 64-bit program files folder: the value ProgramW6432Dir of
// kCurrentVersionKey in the registry's 64-bit view; "C:\Program Files" when
// it cannot be read (32-bit Windows has no such value) or is no safe path.
// No trailing backslash.
std::string ProgramFiles64Folder(platform::Platform& sys);

// The common application data folder from the system's known folder;
// "C:\ProgramData" when the system gives none or no safe path.
std::string CommonAppDataFolder(platform::Platform& sys);
