/*
 * Checks that a folder or file is reached by its own name and not through a link, and keeps
 * folders open so nobody can rename or delete them while the run works inside. Check tests an open
 * handle: its quick facts, then the final path where the system can report it. Hold opens a
 * folder, checks it and keeps the handle in held_, by upper-cased path, until Release. HoldDown
 * and CreateDown hold each folder from top down to a target folder; CreateDown also creates those
 * missing. When the administrator's policy allows links, Check tests only the object's kind.
 */
#include "undo/PlainFolders.h"

#include <cstring>

#include "core/TextFormat.h"
#include "payload/NameTests.h"

using platform::Error;

namespace {

// Shared with readers and writers, never with a rename or a delete.
constexpr std::uint32_t kHoldShare = platform::kFileShareRead | platform::kFileShareWrite;

std::string WithoutTrailingBackslash(std::string path) {
  while (path.size() > 3 && path.back() == '\\') path.pop_back();
  return path;
}

std::string LinkText(const std::string& path) {
  return FormatText("%s ist eine Verknüpfung (Link) auf einen anderen Ort", path.c_str());
}

}  // namespace

bool LinksAllowedByAdministrator(platform::Platform& sys) {
  const platform::KeyResult opened = sys.registry.OpenKey(platform::kLocalMachine, kLinksPolicyKey, platform::kKeyRead);
  // Links count as allowed only for a 4-byte DWORD that is not zero. A missing key or value,
  // another type or another length all refuse them.
  if (!opened.key) return false;
  std::uint8_t data[4] = {};
  std::uint32_t type = 0;
  std::uint32_t dataLength = sizeof data;
  if (opened.key->QueryValue(kLinksPolicyValue, type, data, dataLength) != platform::kErrorSuccess) return false;
  std::uint32_t value = 0;
  std::memcpy(&value, data, sizeof value);
  return type == platform::kRegDword && dataLength == sizeof value && value != 0;
}

bool SameFinalPath(const std::string& finalPath, const std::string& path) {
  std::string real = finalPath;
  // Strips the long-path prefix: "\\?\UNC\srv\x" becomes "\\srv\x" and "\\?\C:\App" becomes
  // "C:\App". The paths are then compared case-blind without trailing backslashes.
  if (real.rfind("\\\\?\\UNC\\", 0) == 0) real = "\\\\" + real.substr(8);
  else if (real.rfind("\\\\?\\", 0) == 0) real = real.substr(4);
  return UpperCased(WithoutTrailingBackslash(real)) == UpperCased(WithoutTrailingBackslash(path));
}

platform::Error QuickFacts(platform::File& file, platform::FileFacts& facts) {
  platform::FileFacts quick;
  Error error = file.Attributes(quick.attributes);
  if (error == platform::kErrorSuccess) error = file.SizeAndLinks(quick.size, quick.links);
  // Where a quick call is not offered by the system, the full query supplies the facts instead.
  // `facts` is written only on success.
  if (error == platform::kErrorProcNotFound) return file.Facts(facts);
  if (error == platform::kErrorSuccess) facts = quick;
  return error;
}

LinkCheck PlainFolders::Check(platform::File& file, const std::string& path, bool folder, platform::FileFacts* read) {
  LinkCheck check;
  platform::FileFacts facts;
  if (const Error error = QuickFacts(file, facts); error != platform::kErrorSuccess) {
    check.refusal = FormatText("%s ist nicht zu prüfen (Fehler %u)", path.c_str(), static_cast<unsigned>(error));
    return check;
  }
  if (read != nullptr) *read = facts;
  const bool isFolder = (facts.attributes & platform::kAttributeDirectory) != 0;
  // A folder asked for must be a folder and a file a file, on a disk in both cases.
  if (isFolder != folder || file.Type() != platform::kFileTypeDisk) {
    check.refusal = FormatText("%s ist kein%s", path.c_str(), folder ? " Verzeichnis" : "e Datei");
    return check;
  }
  // With links allowed, the kind test above is the whole check.
  if (linksAllowed_) return check;
  if ((facts.attributes & platform::kAttributeReparsePoint) != 0) {
    check.refusal = LinkText(path);
    return check;
  }
  // A second name of a file outside would carry a write there.
  if (!folder && facts.links != 1) {
    check.refusal = FormatText("%s hat einen weiteren Namen (Hardlink)", path.c_str());
    return check;
  }
  std::string real;
  const Error error = file.FinalPath(real);
  // Windows XP cannot tell: the reparse attribute is all there is.
  if (error == platform::kErrorProcNotFound) return check;
  if (error != platform::kErrorSuccess) {
    check.refusal = FormatText("%s ist nicht zu prüfen (Fehler %u)", path.c_str(), static_cast<unsigned>(error));
  } else if (!SameFinalPath(real, path)) {
    check.refusal = LinkText(path);
  }
  return check;
}

LinkCheck PlainFolders::Hold(const std::string& given) {
  const std::string folder = WithoutTrailingBackslash(given);
  const std::string key = UpperCased(folder);
  // A folder already held passes without a second open.
  if (held_.count(key) != 0) return {};
  platform::OpenResult opened = files_.OpenFolder(folder, kHoldShare);
  // An open failure carries the error but no refusal text, so callers can tell a missing folder
  // from a refused one.
  if (!opened.file) return {opened.error, std::string()};
  LinkCheck check = Check(*opened.file, folder, true);
  // Only a passing folder stays held; a refused handle is released when `opened` goes out of
  // scope.
  if (check.Passed()) held_[key] = std::move(opened.file);
  return check;
}

LinkCheck PlainFolders::HoldDown(const std::string& top, const std::string& folder) {
  LinkCheck check = Hold(top);
  // Holds each prefix of `folder` that ends at a backslash past top's length, stopping at the
  // first one that fails. Example: top "C:\App\" and folder "C:\App\a\b" hold "C:\App\a", then
  // "C:\App\a\b".
  for (std::size_t start = top.size(); check.Passed() && start < folder.size();) {
    std::size_t end = folder.find('\\', start);
    if (end == std::string::npos) end = folder.size();
    check = Hold(folder.substr(0, end));
    start = end + 1;
  }
  return check;
}

LinkCheck PlainFolders::CreateDown(const std::string& top, const std::string& folder) {
  LinkCheck check = Hold(top);
  for (std::size_t start = top.size(); check.Passed() && start < folder.size();) {
    std::size_t end = folder.find('\\', start);
    if (end == std::string::npos) end = folder.size();
    const std::string part = folder.substr(0, end);
    check = Hold(part);
    // Only a missing part is created, and AlreadyExists counts as created. The part is then opened
    // and checked again like any other.
    if (check.error == platform::kErrorFileNotFound || check.error == platform::kErrorPathNotFound) {
      const Error created = files_.CreateFolder(part);
      if (created != platform::kErrorSuccess && created != platform::kErrorAlreadyExists) return {created, {}};
      check = Hold(part);
    }
    start = end + 1;
  }
  return check;
}

// Erasing the entry gives up the held handle, so the folder can be renamed or deleted again.
void PlainFolders::Release(const std::string& folder) { held_.erase(UpperCased(WithoutTrailingBackslash(folder))); }

LinkCheck PlainFolders::CheckFile(const std::string& path, std::unique_ptr<platform::File>* keep) {
  // Opened for reading attributes only and without following a link, so the check sees the name
  // itself.
  platform::OpenResult opened =
      files_.OpenNoFollow(path, platform::kFileReadAttributes, kHoldShare, platform::kOpenExisting);
  if (!opened.file) return {opened.error, std::string()};
  LinkCheck check = Check(*opened.file, path, false);
  // The handle is handed out only when the check passed and the caller asked for it.
  if (check.Passed() && keep != nullptr) *keep = std::move(opened.file);
  return check;
}

LinkCheck PlainFolders::CheckOpenFile(platform::File& file, const std::string& path, platform::FileFacts* facts) {
  return Check(file, path, false, facts);
}
