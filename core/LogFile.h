#pragma once
// Opening the log so that nobody can turn it against the machine. The path
// of /LOG comes from whoever starts the Updater, which may be a standard
// user for whom an administrator typed credentials: the elevated run must
// never write where that user points it at something that is not a log.
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileSystem.h"

// A log longer than this is renamed aside and started anew at the next run.
inline constexpr std::uint64_t kLogRestartBytes = 1024 * 1024;

struct LogFileOpen {
  std::unique_ptr<platform::File> file;  // null when the path cannot be used
  std::string problem;                   // German, for the log: why not
};

// Opens `path` for appending, shared for reading and writing (support may
// read it while the run goes on). Only a name ending in ".log" or ".txt",
// never a "\\.\", "\\?\" or "\??\" path or a device name such as NUL.log,
// only a full path ("C:\..." or "\\server\share\...") without "." or "..".
// Every folder of the path below its root is held open as itself
// (FileSystem::OpenFolder) until the log is open, and the path is
// refused when one of them is a link (junction, symbolic link: the reparse
// attribute on the handle or on the path) or no folder.
// Opened without following a link (FileSystem::OpenNoFollow), then checked
// on the handle: a file on a disk, one name only (no hard link), no reparse
// point. An existing file is used only when its first line is an Updater
// log's; past kLogRestartBytes it is renamed to "<name>.alt<ext>" (an
// older one of that name is deleted first when it is an Updater log too,
// else the log is refused) and made anew. A missing file is made with
// kCreateNew, so nothing planted between the look and the making is
// written through. Never throws.
LogFileOpen OpenLogFile(platform::FileSystem& files, const std::string& path);

// True when `start`, a file's first bytes, begins as an Updater log does: a
// time stamp, then "Start: QuentaUpdate ".
bool IsUpdaterLogStart(std::string_view start);

// "<name>.alt<ext>" for "<name><ext>".
std::string AsideLogPath(const std::string& path);
