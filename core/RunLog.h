#pragma once
// The run's log for support and deployment: one event a line, each stamped
// with the local time to the millisecond, appended to a UTF-8 file. Lines
// are kept in memory and written at a flush (before every box, at the end,
// whenever many have gathered, and with the first line a second after the
// oldest kept, so a killed run's log shows how far it got), so the log costs
// the copy nothing worth measuring. A log that cannot be written never stops the run: it is given
// up and the run goes on without it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/LogFile.h"
#include "platform/FileSystem.h"
#include "platform/Platform.h"
#include "platform/System.h"

// Lines kept in memory are written once they reach this size, or with the
// first line logged this long after the oldest one kept.
inline constexpr std::size_t kLogFlushBytes = 64 * 1024;
inline constexpr std::uint32_t kLogFlushMs = 1000;

class RunLog {
 public:
  // Keeps the lines for the file `path` (code page 1252 bytes); an empty
  // path keeps no log. `files` and `clock` must outlive the log; both are
  // used from whichever thread writes or flushes.
  RunLog(platform::FileSystem& files, platform::System& clock, std::string path);
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  const std::string& Path() const { return path_; }

  // Opens the file now, under the rules of OpenLogFile, and keeps it open
  // for the run. False with the German reason in `problem` when the path
  // cannot be used; the lines are kept, and Reopen may name another path.
  bool Open(std::string& problem);

  // Points the log at `path` instead and opens it (as Open); only before
  // anything was written.
  bool Reopen(const std::string& path, std::string& problem);

  // One event: its code page 1252 text after the time stamp, control
  // characters written as \n, \r, \t or \xNN, turned into UTF-8. Safe from
  // any thread; never fails.
  void Write(std::string_view event);
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Appends the lines kept so far to the file, opening it first when Open
  // was not called (OpenLogFile: appended to, shared for reading and
  // writing, so a support engineer can read it while the run goes on; a full
  // log renamed aside). When the file cannot be opened or written, the log
  // is given up: lines are dropped from then on.
  void Flush();

  // Flushes, then drops every later line: the run is over, and a worker
  // that still runs while the process ends writes nothing after the last
  // line.
  void Close();

 private:
  void FlushLocked();

  platform::FileSystem& files_;
  platform::System& clock_;
  std::string path_;
  std::unique_ptr<platform::File> file_;
  std::mutex mutex_;
  std::string pending_;  // UTF-8 lines not yet in the file
  std::uint32_t pendingSinceMs_ = 0;  // the oldest of them, in milliseconds since midnight
  bool started_ = false;  // the run's first flush has opened the file
  bool closed_ = false;   // given up, or the run is over
};

// %TEMP%\QuentaUpdate.log through the environment; empty (no log) when TEMP
// is not set, too long or ends in nothing usable.
std::string DefaultLogPath(platform::System& system);

// The default log of a run: for an elevated run (`elevated`)
// <Windows>\Logs\QuentaUpdate\QuentaUpdate.log, in a folder made with a
// security descriptor of its own that only administrators and the system may
// write (a %TEMP% such as C:\Windows\Temp lets users create files first),
// below the system's Windows folder, never one from the environment; empty
// when that folder cannot be had. Otherwise DefaultLogPath.
std::string DefaultLogPath(platform::Platform& sys, bool elevated);

// <Windows>\Logs\QuentaUpdate, the elevated default log's folder, made when
// missing with a security descriptor that lets only administrators and the
// system write; users cannot create folders in <Windows>\Logs, so one there
// was made by an administrator. Empty when it cannot be had (no
// administrator rights).
std::string AdminOnlyFolder(platform::Platform& sys);

// Code page 1252 text as UTF-8; the five bytes the code page leaves unused
// become the control characters of the same number, as Windows maps them.
std::string Utf8FromCp1252(std::string_view text);
