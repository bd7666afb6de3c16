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

// Room on the installation's volume for what this run adds: every file it
// writes counts in full, since the files it replaces stay as backups until
// the update is through; entries the skip flags leave out count nothing, so
// the flags must be as the copy will find them. Returns the German refusal, or
// an empty text when the update may go on, also when the system cannot tell
// the free space.
std::string CheckFreeSpace(platform::Platform& sys, const InstallPaths& paths, const PayloadContainer& payload);

// Both checks, paths first.
std::string CheckBeforeWriting(platform::Platform& sys, const InstallPaths& paths, const PayloadContainer& payload);
