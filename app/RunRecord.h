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

// The end: the result in words, the exit code, the bytes written and how
// long the run took.
void LogRunEnd(RunLog& log, const RunState& run, std::uint64_t elapsedMs);
