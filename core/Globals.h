#pragma once
// The start-up globals: set by the start-up sequence before the worker
// starts, read by the worker.
#include <cstdint>

// Most significant half of the installed main program's file version; 0 when unreadable.
extern std::uint32_t g_dwMainFileVersionMS;

// Skip flags of the file pass: the folder could not be created / is not wanted.
extern std::int32_t g_bSkipDokumente;
extern std::int32_t g_bSkipFotoaufmass;
extern std::int32_t g_bSkipDin18599;

// Puts every start-up global and g_strErrorText back to its value at program
// start (for tests).
void ResetStartupGlobals();
