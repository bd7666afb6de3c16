#pragma once
// Process-wide data of the Updater, set up before the entry routine runs.
#include <cstdint>
#include <string>

// The one shared error text every failure message is formatted into.
extern std::string g_strErrorText;

// Most significant half of the installed main program's file version; 0 when unreadable.
extern std::uint32_t g_dwMainFileVersionMS;

// Skip flags of the file pass: the folder could not be created / is not wanted.
extern std::int32_t g_bSkipDokumente;
extern std::int32_t g_bSkipFotoaufmass;
extern std::int32_t g_bSkipDin18599;

// Puts every global back to its value at program start (for tests and the demo).
void ResetStartupGlobals();
