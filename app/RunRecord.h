#pragma once
// The first and the last lines of a run's log: what ran where, for whom and
// how it was asked to run; how it ended.
#include <cstdint>

#include "core/RunLog.h"
#include "core/RunOptions.h"
#include "core/RunState.h"
#include "platform/Platform.h"

// The start: the Updater's own version and path, the command line, the
// Windows version, the user and whether an administrator, the switches.
// What the system cannot tell is written as "?". Never fails.
void LogRunStart(RunLog& log, platform::Platform& sys, const RunOptions& options);

// Opens `log` (made without a path) where this run logs: the file /LOG
// names when it can be used (OpenLogFile), else the default place
// (DefaultLogPath; an elevated run's is a folder only administrators may
// write). Then writes the start (LogRunStart), why /LOG was not used, and
// every problem of the command line, and flushes, so the file starts as an
// Updater log at once. When no place can be used the run goes on without a
// log. Never fails.
void StartRunLog(RunLog& log, platform::Platform& sys, const RunOptions& options);

// The end: the result in words, the exit code `code`, the bytes and entries
// the copy wrote (the same figures as its own line, "Kopie beendet" or
// "Kopie abgebrochen"; after an undo, also that it was taken back) and how
// long the run took. `words` replace the code's own words from the table
// where the run did something the code's words do not say (the help).
void LogRunEnd(RunLog& log, const RunState& run, ExitCode code, std::uint64_t elapsedMs,
               const char* words = nullptr);
