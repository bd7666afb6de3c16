#pragma once
// Writing the values a software-distribution tool detects an installed
// update by (kDetectionKey, DetectionNamesOf in payload/UpdatePlan.h): one
// pair for each kind of update, so a Vireplan or a catalogue update never
// overwrites what the full update recorded. Written whenever the update's
// files are in place and its steps went through, a pending restart included.
#include "core/RunLog.h"
#include "core/RunState.h"
#include "payload/UpdatePlan.h"
#include "platform/Platform.h"

// Writes the two values of `kind` under kDetectionKey (created when missing,
// flushed) and says so in `log`. False, and the reason in `log`, when the
// own version cannot be read or a value cannot be written.
bool WriteDetectionValue(platform::Platform& sys, RunLog& log, UpdateKind kind);

// The run's exit code once it is over. After a worker's run it follows from
// the worker's outcome (ExitCodeFor): an installed update (exit 0 or 3010;
// the pending restart is logged) first writes the detection value of `kind`,
// and one that cannot be written makes it 9. Any other ending keeps the code
// it was recorded with and writes nothing.
ExitCode FinalExitCode(const RunState& run, platform::Platform& sys, RunLog& log, UpdateKind kind);
