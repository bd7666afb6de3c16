#pragma once
// The start's look for a run that did not end: killed, cut off by a power
// loss, or ended with an undo that could not finish. Whichever Updater wrote
// its journal, the same undo puts the previous version back, once no
// product program runs, before the start-up asks or checks anything else.
#include <cstdint>
#include <functional>
#include <string>

#include "core/RunLog.h"
#include "platform/Platform.h"

enum class RepairOutcome : std::uint8_t {
  NothingFound,  // no journal
  Refused,       // a journal that cannot be read, names paths outside or cannot be flushed: left alone
  CutShort,      // a journal cut short while it was written: nothing had changed; removed
  Finished,      // the run had gone through: its backups and journal removed, the new version stays
  Restored,      // the previous version is back
  Incomplete,    // something could not be put back: the journal stays
  Waiting,       // product programs still ran after the wait: what none held is back, the rest and the journal stay
};

// Looks for the journal of the installation at `installDir` and acts on it
// as its state says. Every step goes to `log`; a held file gets the retry
// prompt (`beforeBox` runs before it). Shows nothing else: the caller tells
// the user.
// `beforeUndo`, when given, runs before an undo changes anything (the wait
// for running product programs); when it returns false (programs still
// run), the undo puts back what no program holds, trying each file once,
// and when something stays the outcome is Waiting.
RepairOutcome RepairInterruptedRun(platform::Platform& sys, const std::string& installDir, RunLog& log,
                                   const std::function<void()>& beforeBox = {},
                                   const std::function<bool()>& beforeUndo = {});
