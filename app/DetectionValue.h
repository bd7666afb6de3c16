#pragma once
// A value a software-distribution tool detects the installed release by,
// written after a successful update only.
#include "core/RunLog.h"
#include "core/RunState.h"
#include "platform/Platform.h"

// HKEY_LOCAL_MACHINE, the 32-bit view, under the vendor's product key.
inline constexpr const char* kDetectionKey = "SOFTWARE\\Kelvara GmbH\\Kalmtor\\Update";
// The release's version "a.b.c.d", the Updater's own file version.
inline constexpr const char* kDetectionVersionValue = "Version";
// The local date of the update, "YYYY-MM-DD".
inline constexpr const char* kDetectionDateValue = "Date";

// Writes both string values under kDetectionKey (created when missing,
// flushed) and says so in `log`. False, and the reason in `log`, when the
// own version cannot be read or a value cannot be written.
bool WriteDetectionValue(platform::Platform& sys, RunLog& log);

// The run's exit code once it is over: the code `run` ended with, except
// that a worker's kUpdated first writes the detection value and becomes
// kStepAfterCopyFailed when that fails. No other ending writes it.
ExitCode FinalExitCode(const RunState& run, platform::Platform& sys, RunLog& log);
