#include "core/InstallDir.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "payload/NameTests.h"
#include "core/ErrorReport.h"
#include "core/TextFormat.h"

using platform::Error;
using platform::Platform;

namespace {

constexpr std::uint32_t kValueNameChars = 50;  // including the terminator
constexpr std::size_t kInstallDirBufferSize = 32768;

// The value's text cut right after its last backslash, copied with its
// terminator into `out`. False when the text has no backslash or the whole
// value does not fit `outSize`: such a value is not used.
bool CopyCutAfterLastBackslash(std::string_view value, char* out, std::size_t outSize) {
  const std::size_t lastBackslash = value.rfind('\\');
  if (lastBackslash == std::string_view::npos || value.size() + 1 > outSize) return false;
  const std::size_t kept = lastBackslash + 1;
  std::memcpy(out, value.data(), kept);
  out[kept] = '\0';
  return true;
}

}  // namespace

void ShowRegistryError(Platform& sys, const char* operation, Error code) {
  const std::string reason = GetSystemErrorText(sys, code);
  AppMessageBox(sys, platform::BoxPurpose::Error,
                FormatText("%s\n\nRegistry Error\nFehlerart: %s", operation, reason.c_str()), platform::kMbOk);
}

// The registry calls return their error code and leave the thread's last
// error alone, so the returned code is what the message explains.
int FindInstallDir(Platform& sys, char* installDir, std::size_t bufferSize) {
  platform::KeyResult opened = sys.registry.OpenKey(platform::kLocalMachine, kAppPathsKey, platform::kKeyRead);
  if (!opened.key) {
    ShowRegistryError(sys, "RegOpenKeyEx", opened.error);
    return 0;
  }
  platform::RegistryKey& key = *opened.key;

  std::uint32_t valueCount = 0;
  std::uint32_t maxDataLength = 0;
  if (const Error error = key.QueryInfo(valueCount, maxDataLength)) {
    ShowRegistryError(sys, "RegQueryInfoKey", error);
    return 0;
  }

  // One byte more than the longest data, for a terminator the data may lack.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(maxDataLength) + 1);
  char name[kValueNameChars];
  for (std::uint32_t index = 0; index < valueCount; ++index) {
    std::uint32_t nameLength = kValueNameChars;
    std::uint32_t type = 0;
    std::uint32_t dataLength = maxDataLength;
    if (const Error error = key.EnumValue(index, name, nameLength, type, data.data(), dataLength)) {
      ShowRegistryError(sys, "RegEnumValue", error);
      continue;
    }
    if (nameLength >= kValueNameChars || dataLength > maxDataLength) continue;
    data[dataLength] = 0;

    if (UpperCased(std::string_view(name, nameLength)) != "PATH" || data[0] == 0) continue;
    const std::string_view value(reinterpret_cast<const char*>(data.data()));
    if (CopyCutAfterLastBackslash(value, installDir, bufferSize)) return 1;
  }
  return 0;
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
