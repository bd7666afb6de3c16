#pragma once
// How a run was asked to go: the switches of the command line, read once at
// the start (app/CommandLine) and only read afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A silent run waits this long for running product programs unless /WAIT
// says otherwise.
inline constexpr std::uint32_t kDefaultWaitSeconds = 600;
// /WAIT takes at most a day.
inline constexpr std::uint32_t kMaxWaitSeconds = 86400;

struct RunOptions {
  // /S (also /s, -S, /quiet, /qn): no window and no box; every question
  // gets its documented answer.
  bool silent = false;
  // /LOG=path: the log file; empty for the default (%TEMP%\QuentaUpdate.log).
  std::string logPath;
  // /WAIT=seconds: how long a silent run waits for running product programs.
  std::uint32_t waitSeconds = kDefaultWaitSeconds;
  // /CADREPLACE: a silent run replaces an installed CAD product when asked.
  bool cadReplace = false;
  // /? or /HELP: show the switches and the exit codes and end, nothing else.
  bool help = false;
  // Words of the command line that are no switch of ours or carry a bad
  // value, each as a German line for the log ("unbekannter Schalter /LGO=x").
  // A run with any starts no update: it ends with 1639 before anything is
  // changed, an interactive one after the help box.
  std::vector<std::string> problems;

  // The limit of the wait for running product programs: only a silent run
  // has one; an interactive run waits as long as the user lets it.
  std::optional<std::uint32_t> WaitLimitSeconds() const {
    return silent ? std::optional<std::uint32_t>(waitSeconds) : std::nullopt;
  }
};
