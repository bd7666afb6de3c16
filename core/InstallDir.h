#pragma once
// Finding the installed product's top folder from the main program's App
// Paths entry.
#include <cstddef>
#include <optional>
#include <string>

#include "platform/Platform.h"

// The App Paths key of the main program (machine-wide, 32-bit view).
inline constexpr const char* kAppPathsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Kalmtor.Exe";

// The refusal when there is no installation to update, wherever it is met.
inline constexpr const char* kNoInstallationText = "Kein Kalmtor-Programm zum Updaten gefunden!";

// Large enough for any path Windows allows, so a directory too long for
// the update is refused by the path checks with their clear message rather
// than taken for a missing product.
inline constexpr std::size_t kInstallDirBufferSize = 32768;

// What one read of the App Paths entry found, shown nowhere.
struct InstallDirRead {
  // The "PATH" value cut after its last backslash, so it ends with one; none
  // when the key or the value is missing or the value is unusable.
  std::optional<std::string> installDir;
  // The registry call that failed ("RegOpenKeyEx", "RegQueryValueEx") and
  // its code; null when none did (a missing value is no failure).
  const char* failedCall = nullptr;
  platform::Error error = platform::kErrorSuccess;
};

// Reads the "PATH" value (any letter case) of the App Paths key. A value
// that is empty, has no backslash or does not fit `bufferSize` bytes with its
// terminator is unusable. Never fails otherwise.
InstallDirRead ReadInstallDir(platform::Platform& sys, std::size_t bufferSize);

// Writes the installation directory (ReadInstallDir) into `installDir` and
// returns 1. Returns 0 when the key or value cannot be read (after a
// registry error message naming the call), or when the value is missing or
// unusable (silently). Never writes beyond the buffer.
int FindInstallDir(platform::Platform& sys, char* installDir, std::size_t bufferSize);

// FindInstallDir into a buffer of kInstallDirBufferSize. None when the
// product is not found (the registry messages are shown).
std::optional<std::string> LookUpInstallDir(platform::Platform& sys);

// True when `installDir` (as LookUpInstallDir gives it) is a folder. False
// when the folder is gone (2, 3) or the name is a file: an App Paths entry
// an uninstall left behind, which counts as no installation. A folder whose
// attributes cannot be read for another reason (access denied) counts as
// there; later steps report what they cannot do. Never fails.
bool InstallDirExists(platform::Platform& sys, const std::string& installDir);

// Shows "<operation>\n\nRegistry Error\nFehlerart: <system text>" in an
// application message box.
void ShowRegistryError(platform::Platform& sys, const char* operation, platform::Error code);
