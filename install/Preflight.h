#pragma once
// The checks that refuse a whole update before anything is written, so an
// installation never ends half-updated because of one path or a full disk.
#include <string>

#include "install/InstallPaths.h"
#include "payload/PayloadContainer.h"
#include "platform/Platform.h"

// Every path within Windows' limits (FindTooLongPath). Returns the German
// refusal, or an empty text when the update may go on.
std::string CheckPathLimits(const InstallPaths& paths, const PayloadContainer& payload);

// Room on the installation's volume for what this run adds: each file it
// writes in place grows by its size less the file it replaces, never below
// zero; the staging files count in full, since the old executables stay
// until the rename; entries the skip flags leave out count nothing, so the
// flags must be as the copy will find them. Returns the German refusal, or
// an empty text when the update may go on, also when the system cannot tell
// the free space.
std::string CheckFreeSpace(platform::Platform& sys, const InstallPaths& paths, const PayloadContainer& payload);

// Both checks, paths first.
std::string CheckBeforeWriting(platform::Platform& sys, const InstallPaths& paths, const PayloadContainer& payload);
