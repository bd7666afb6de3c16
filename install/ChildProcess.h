#pragma once
// How the worker starts the programs that follow the copy: the runtime
// package, the main program, the CAD setup and the CAD program.
#include <cstdint>

#include "platform/Launcher.h"

// Every program the worker starts gets CREATE_DEFAULT_ERROR_MODE |
// NORMAL_PRIORITY_CLASS.
inline constexpr std::uint32_t kChildProcessFlags = platform::kCreateDefaultErrorMode | platform::kNormalPriorityClass;
