#pragma once
// The start-up globals: the copy's skip flags, set by the start-up sequence
// before the worker starts, read by the worker.
#include <cstdint>

// Skip flags of the file pass: the folder could not be created / is not wanted.
extern std::int32_t g_bSkipDokumente;
extern std::int32_t g_bSkipFotoaufmass;
extern std::int32_t g_bSkipDin18599;

// Puts every start-up global and g_strErrorText back to its value at program
// start (for tests).
void ResetStartupGlobals();
