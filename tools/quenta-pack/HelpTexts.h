#pragma once
// What `quenta-pack --help` and `quenta-pack COMMAND --help` print.
#include <string_view>

// The tool's own version, as `quenta-pack --version` prints it.
extern const char* const kToolVersion;

// The overview: every command, the switches all of them take, exit codes.
extern const char* const kGeneralHelp;

// The help of `command`, or nullptr for a name that is no command.
const char* CommandHelp(std::string_view command);
