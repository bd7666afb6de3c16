#pragma once
// The command line of quenta-pack: build, plan, list, extract, verify,
// --version and --help (HelpTexts.cpp says what each does).
#include <ostream>
#include <string>
#include <vector>

// Runs the command in `args` (without the program name), printing results to
// `out` and messages to `err`, both UTF-8. Returns the exit code: 0 success,
// 1 a refused or failed command or a difference found by verify, 2 a usage
// error.
int RunCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
