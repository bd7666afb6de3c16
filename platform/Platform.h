#pragma once
// The narrow seam through which all of the Updater's logic reaches the system.
#include "platform/FileSystem.h"
#include "platform/Launcher.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/Security.h"
#include "platform/System.h"
#include "platform/UserInterface.h"
#include "platform/Versions.h"

namespace platform {

struct Platform {
  FileSystem& files;
  Registry& registry;
  Modules& modules;
  ProcessList& processes;
  System& system;
  UserInterface& ui;
  Security& security;
  Launcher& launcher;
  Versions& versions;
};

}  // namespace platform
