#include "core/InstallDir.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "core/ErrorReport.h"
#include "core/TextFormat.h"

using platform::Error;
using platform::Platform;

void ShowRegistryError(Platform& sys, const char* operation, Error code) {
  const std::string reason = GetSystemErrorText(sys, code);
  AppMessageBox(sys, platform::BoxPurpose::Error,
                FormatText("%s\n\nRegistry Error\nFehlerart: %s", operation, reason.c_str()), platform::kMbOk);
}

InstallDirRead ReadInstallDir(Platform& sys, std::size_t bufferSize) {
  platform::KeyResult opened = sys.registry.OpenKey(platform::kLocalMachine, kAppPathsKey, platform::kKeyRead);
  if (!opened.key) return {std::nullopt, "RegOpenKeyEx", opened.error};
  // One byte more than the buffer, for a terminator the data may lack; data
  // that does not fit is a value too long to use.
  std::vector<std::uint8_t> data(bufferSize + 1, 0);
  std::uint32_t type = 0;
  auto dataLength = static_cast<std::uint32_t>(bufferSize);
  const Error error = opened.key->QueryValue("PATH", type, data.data(), dataLength);
  if (error == platform::kErrorFileNotFound || error == platform::kErrorMoreData) return {};
  if (error != platform::kErrorSuccess) return {std::nullopt, "RegQueryValueEx", error};
  data[dataLength] = 0;
  // The text ends at its terminator; it is cut right after its last
  // backslash, and one without a backslash has no place to cut.
  const std::string_view value(reinterpret_cast<const char*>(data.data()));
  const std::size_t lastBackslash = value.rfind('\\');
  if (lastBackslash == std::string_view::npos || value.size() + 1 > bufferSize) return {};
  return {std::string(value.substr(0, lastBackslash + 1)), nullptr, platform::kErrorSuccess};
}

// The registry calls return their error code and leave the thread's last
// error alone, so the returned code is what the message explains.
int FindInstallDir(Platform& sys, char* installDir, std::size_t bufferSize) {
  const InstallDirRead read = ReadInstallDir(sys, bufferSize);
  if (read.failedCall) ShowRegistryError(sys, read.failedCall, read.error);
  if (!read.installDir) return 0;
  std::memcpy(installDir, read.installDir->c_str(), read.installDir->size() + 1);
  return 1;
}

std::optional<std::string> LookUpInstallDir(Platform& sys) {
  std::vector<char> buffer(kInstallDirBufferSize, '\0');
  if (!FindInstallDir(sys, buffer.data(), buffer.size())) return std::nullopt;
  return std::string(buffer.data());
}

bool InstallDirExists(Platform& sys, const std::string& installDir) {
  // "C:\Programme\Kalmtor\" is asked for without its final backslash; a
  // drive's root keeps it ("C:" alone would be the drive's current folder).
  std::string folder = installDir;
  if (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  std::uint32_t attributes = 0;
  const Error error = sys.files.GetAttributes(folder, attributes);
  if (error == platform::kErrorFileNotFound || error == platform::kErrorPathNotFound) return false;
  if (error != platform::kErrorSuccess) return true;
  return (attributes & platform::kAttributeDirectory) != 0;
}
