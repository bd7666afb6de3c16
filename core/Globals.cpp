/*
 * Defines the copy's skip flags; the reset restores their starting values and clears the error
 * text.
 */
#include "core/Globals.h"

#include "core/ErrorReport.h"

std::int32_t g_bSkipDokumente = 0;
std::int32_t g_bSkipFotoaufmass = 0;
std::int32_t g_bSkipDin18599 = 1;

void ResetStartupGlobals() {
  g_strErrorText.clear();
  g_bSkipDokumente = 0;
  g_bSkipFotoaufmass = 0;
  g_bSkipDin18599 = 1;
}
