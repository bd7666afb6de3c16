#include "install/SystemFolders.h"

#include <optional>
#include <string_view>

namespace {

constexpr std::size_t kFolderChars = 260;  // a folder path with its terminator

// An absolute local or network path that stays one quoted word in an
// elevated command line: no quote or control character, no relative form.
bool IsSafeFolder(std::string_view path) {
  if (path.size() < 3 || path.size() >= kFolderChars) return false;
  for (const char c : path)
    if (c == '"' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  const bool drive = ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' && path[2] == '\\';
  return drive || path.substr(0, 2) == "\\\\";
}

std::string WithoutTrailingBackslash(std::string path) {
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

// The text of value `name` of `subKey` in the 64-bit view; none when the key
// or value is missing, unreadable, not text or longer than a folder path.
std::optional<std::string> Read64BitText(platform::Registry& registry, const char* subKey, const char* name) {
  platform::KeyResult opened =
      registry.OpenKey(platform::kLocalMachine, subKey, platform::kKeyRead | platform::kKeyWow64_64Key);
  if (!opened.key) return std::nullopt;
  std::uint8_t data[kFolderChars + 1] = {};
  std::uint32_t type = 0;
  std::uint32_t dataLength = kFolderChars;
  if (opened.key->QueryValue(name, type, data, dataLength) != platform::kErrorSuccess) return std::nullopt;
  if (type != platform::kRegSz) return std::nullopt;
  data[dataLength] = 0;
  return std::string(reinterpret_cast<const char*>(data));
}

}  // namespace

std::string ProgramFiles64Folder(platform::Platform& sys) {
  const std::optional<std::string> folder = Read64BitText(sys.registry, kCurrentVersionKey, kProgramFiles64Value);
  if (folder && IsSafeFolder(*folder)) return WithoutTrailingBackslash(*folder);
  return "C:\\Program Files";
}

std::string CommonAppDataFolder(platform::Platform& sys) {
  std::string folder;
  if (sys.system.CommonAppDataFolder(folder) == platform::kErrorSuccess && IsSafeFolder(folder))
    return WithoutTrailingBackslash(folder);
  return "C:\\ProgramData";
}
