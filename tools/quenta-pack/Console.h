#pragma once
// Where a command writes, and how much it tells.
#include <ostream>

#include "Arguments.h"

struct Console {
  std::ostream& out;
  std::ostream& err;
  Verbosity verbosity;
  bool terminal;  // stderr is one: progress lines are drawn

  bool Quiet() const { return verbosity == Verbosity::Quiet; }
  bool Verbose() const { return verbosity == Verbosity::Verbose; }
  // -v prints a line per entry instead of the progress line.
  bool ShowsProgress() const { return terminal && verbosity == Verbosity::Normal; }
};

