/*
 * Opens the Updater's log for appending and refuses anything that is not plainly an earlier
 * Updater log. The name is checked first. Then every folder below the path's root is held open and
 * checked for links. Only after that is the file opened as itself and checked through its handle
 * and its first bytes. A small file is reused; one grown past kLogRestartBytes is moved aside and
 * created anew. The held folder handles live until OpenLogFile returns, so no folder can be
 * swapped between the checks and the open.
 */
#include "core/LogFile.h"

#include <cctype>
#include <optional>
#include <vector>

#include "core/TextFormat.h"
#include "payload/NameTests.h"

namespace {

// Each '0' stands for any digit and every other character must match exactly; with the start words
// this is 44 bytes, the least a log's first line must have.
constexpr std::string_view kStampPattern = "0000-00-00 00:00:00.000 ";
constexpr std::string_view kStartWords = "Start: QuentaUpdate ";
constexpr std::uint32_t kShare = platform::kFileShareRead | platform::kFileShareWrite;
// Read access sits beside append access so the first bytes can be checked on the same handle that
// later writes.
constexpr std::uint32_t kAccess = platform::kGenericRead | platform::kFileAppendData;

bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of("\\/:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// CON, NUL, COM1 ... name a device whatever their extension.
bool IsDeviceName(const std::string& path) {
  std::string base = UpperCased(FileNameOf(path));
  // Example: "C:\Logs\com1.txt" becomes "COM1" after upper-casing and cutting at the first dot,
  // and counts as a device; trailing spaces are dropped before comparing.
  base = base.substr(0, base.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (base == device) return true;
  // Only COM or LPT with one digit matches, so a five-letter "COM10" is not taken for a device.
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '0' &&
         base[3] <= '9';
}

std::string LogNameProblem(const std::string& path) {
  const std::string upper = UpperCased(path);
  if (!EndsWith(upper, ".LOG") && !EndsWith(upper, ".TXT")) return "der Name endet nicht auf .log oder .txt";
  if (upper.rfind("\\\\.\\", 0) == 0 || upper.rfind("\\\\?\\", 0) == 0 || upper.rfind("\\??\\", 0) == 0)
    return "ein Geräte- oder Objektpfad";
  if (IsDeviceName(path)) return "der Name eines Geräts";
  return std::string();
}

// What the handle shows; empty when it is a plain file of one name.
std::string HandleProblem(platform::File& file, platform::FileFacts& facts) {
  // The checks run on the open handle, so they describe the file that will be written, not
  // whatever the name leads to later. A file with several names is refused because appending to it
  // changes the content seen under the other names.
  if (file.Type() != platform::kFileTypeDisk) return "keine Datei auf einem Datenträger (Gerät oder Pipe)";
  if (const platform::Error error = file.Facts(facts))
    return FormatText("die Datei gibt keine Auskunft (Fehler %u)", static_cast<unsigned>(error));
  if (facts.attributes & platform::kAttributeReparsePoint) return "eine Verknüpfung (Analysepunkt)";
  if (facts.attributes & platform::kAttributeDirectory) return "ein Ordner";
  if (facts.links != 1) return FormatText("eine Datei mit %u Namen (harter Link)", static_cast<unsigned>(facts.links));
  return std::string();
}

// The first bytes of an open file show an Updater log.
bool ShowsUpdaterLog(platform::File& file) {
  char buffer[64];
  std::string start;
  // Reads piece by piece until 44 bytes or the end; a short or unreadable file just yields fewer
  // bytes, which IsUpdaterLogStart rejects.
  while (start.size() < kStampPattern.size() + kStartWords.size()) {
    std::uint32_t read = 0;
    if (file.Read(buffer, sizeof buffer, read) != platform::kErrorSuccess || read == 0) break;
    start.append(buffer, read);
  }
  return IsUpdaterLogStart(start);
}

// An existing file at `path` that may be written or replaced by the log:
// the problem when it may not.
std::string ExistingLogProblem(platform::File& file, platform::FileFacts& facts) {
  const std::string problem = HandleProblem(file, facts);
  if (!problem.empty()) return problem;
  // An existing file is written or moved aside only when it begins with an Updater start line, so
  // an unrelated file given as the log path is never appended to or renamed.
  if (!ShowsUpdaterLog(file)) return "eine bestehende Datei, die kein Protokoll des Updaters ist";
  return std::string();
}

LogFileOpen Refused(std::string problem) { return {nullptr, std::move(problem)}; }

// Where the folders of a full path begin: behind "C:\" or "\\server\share\";
// none for a path relative to the current folder or drive.
std::optional<std::size_t> RootLength(const std::string& path) {
  const auto separator = [&path](std::size_t i) { return i < path.size() && (path[i] == '\\' || path[i] == '/'); };
  if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(2))
    return 3;
  if (!separator(0) || !separator(1)) return std::nullopt;
  std::size_t i = 2;
  for (int part = 0; part < 2; ++part) {
    const std::size_t start = i;
    while (i < path.size() && !separator(i)) ++i;
    if (i == start || i == path.size()) return std::nullopt;
    ++i;
  }
  return i;
}

// The folders of the path below its root, each held open as itself so that
// none can be swapped for a link until the log is open; the problem when
// one is a link (junction, symbolic link) or cannot be held.
std::string HoldFolders(platform::FileSystem& files, const std::string& path,
                        std::vector<std::unique_ptr<platform::File>>& held) {
  const std::optional<std::size_t> root = RootLength(path);
  if (!root) return "kein vollständiger Pfad (Laufwerk oder \\\\Server\\Freigabe)";
  for (std::size_t start = *root;;) {
    const std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) return std::string();
    const std::string part = path.substr(start, end - start);
    // Doubled separators, . and .. are refused, so each opened prefix names one more folder of the
    // path.
    if (part.empty() || part == "." || part == "..") return "ein Pfad mit leerem Teil, . oder ..";
    const std::string folder = path.substr(0, end);
    platform::OpenResult opened = files.OpenFolder(folder, platform::kFileShareRead | platform::kFileShareWrite);
    if (!opened.file) {
      if (opened.error == platform::kErrorFileNotFound || opened.error == platform::kErrorPathNotFound)
        return "der Ordner fehlt";
      return FormatText("der Ordner %s ist nicht zu öffnen (Fehler %u)", folder.c_str(),
                        static_cast<unsigned>(opened.error));
    }
    // The handle shows a link opened as itself on Windows; Wine shows a
    // linked folder only in the attributes the path reports.
    platform::FileFacts facts;
    std::uint32_t attributes = 0;
    if (const platform::Error error = opened.file->Facts(facts))
      return FormatText("der Ordner %s gibt keine Auskunft (Fehler %u)", folder.c_str(), static_cast<unsigned>(error));
    if (const platform::Error error = files.GetAttributes(folder, attributes))
      return FormatText("der Ordner %s gibt keine Auskunft (Fehler %u)", folder.c_str(), static_cast<unsigned>(error));
    // A reparse point reported by either the handle or the path refuses the folder, while a
    // directory must be reported by both.
    if ((facts.attributes | attributes) & platform::kAttributeReparsePoint)
      return "der Ordner " + folder + " ist eine Verknüpfung (Analysepunkt)";
    if (!(facts.attributes & attributes & platform::kAttributeDirectory)) return folder + " ist kein Ordner";
    held.push_back(std::move(opened.file));
    start = end + 1;
  }
}

LogFileOpen CreateNew(platform::FileSystem& files, const std::string& path) {
  // The new file is opened as itself, so a link appearing at the name is refused by HandleProblem
  // instead of being followed.
  platform::OpenResult created = files.OpenNoFollow(path, kAccess, kShare, platform::kCreateNew);
  if (!created.file) {
    if (created.error == platform::kErrorPathNotFound) return Refused("der Ordner fehlt");
    return Refused(FormatText("nicht anzulegen (Fehler %u)", static_cast<unsigned>(created.error)));
  }
  platform::FileFacts facts;
  const std::string problem = HandleProblem(*created.file, facts);
  if (!problem.empty()) return Refused(problem);
  return {std::move(created.file), std::string()};
}

// Moves a full log aside; an older aside log goes first, but only when it
// is an Updater log too.
std::string MoveAside(platform::FileSystem& files, const std::string& path) {
  const std::string aside = AsideLogPath(path);
  platform::OpenResult old = files.OpenNoFollow(aside, platform::kGenericRead, kShare, platform::kOpenExisting);
  if (old.file) {
    platform::FileFacts facts;
    const std::string problem = ExistingLogProblem(*old.file, facts);
    // The aside file's handle is closed before the delete, as the log's handle is closed in
    // OpenLogFile before the move, so the Updater does not hold open a file it is changing.
    old.file.reset();
    // An aside file that is not an Updater log stops the rotation and leaves both files as they
    // are.
    if (!problem.empty()) return "voll, und " + aside + " ist " + problem;
    if (const platform::Error error = files.Delete(aside))
      return FormatText("voll, und %s lässt sich nicht löschen (Fehler %u)", aside.c_str(), static_cast<unsigned>(error));
  } else if (old.error != platform::kErrorFileNotFound) {
    return FormatText("voll, und %s lässt sich nicht öffnen (Fehler %u)", aside.c_str(), static_cast<unsigned>(old.error));
  }
  if (const platform::Error error = files.Move(path, aside))
    return FormatText("voll und nicht umzubenennen (Fehler %u)", static_cast<unsigned>(error));
  return std::string();
}

}  // namespace

bool IsUpdaterLogStart(std::string_view start) {
  if (start.size() < kStampPattern.size() + kStartWords.size()) return false;
  for (std::size_t i = 0; i < kStampPattern.size(); ++i) {
    const char c = start[i];
    if (kStampPattern[i] == '0' ? (c < '0' || c > '9') : c != kStampPattern[i]) return false;
  }
  return start.substr(kStampPattern.size(), kStartWords.size()) == kStartWords;
}

std::string AsideLogPath(const std::string& path) {
  const auto dot = path.rfind('.');
  return path.substr(0, dot) + ".alt" + path.substr(dot);
}

LogFileOpen OpenLogFile(platform::FileSystem& files, const std::string& path) {
  if (std::string problem = LogNameProblem(path); !problem.empty()) return Refused(std::move(problem));
  // Held until the log is open and any full log renamed aside.
  std::vector<std::unique_ptr<platform::File>> folders;
  if (std::string problem = HoldFolders(files, path, folders); !problem.empty()) return Refused(std::move(problem));
  platform::OpenResult existing = files.OpenNoFollow(path, kAccess, kShare, platform::kOpenExisting);
  if (!existing.file) {
    // A missing log is created new while the held folders still keep the path in place.
    if (existing.error == platform::kErrorFileNotFound) return CreateNew(files, path);
    if (existing.error == platform::kErrorPathNotFound) return Refused("der Ordner fehlt");
    return Refused(FormatText("nicht zu öffnen (Fehler %u)", static_cast<unsigned>(existing.error)));
  }
  platform::FileFacts facts;
  if (std::string problem = ExistingLogProblem(*existing.file, facts); !problem.empty())
    return Refused(std::move(problem));
  // A log at or under kLogRestartBytes keeps its handle and is appended to; a larger one is
  // closed, moved aside and replaced by a new file.
  if (facts.size <= kLogRestartBytes) return {std::move(existing.file), std::string()};
  existing.file.reset();
  if (std::string problem = MoveAside(files, path); !problem.empty()) return Refused(std::move(problem));
  // The new file gets the same handle checks as an existing one, but no start-line check, since it
  // is empty.
  return CreateNew(files, path);
}
