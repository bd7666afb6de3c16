#pragma once
// The real Win32 side of the seam in one object. The user interface comes
// from the dialog layer, which owns the window; this bundle only refers to it.
#include "platform/Platform.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32Launcher.h"
#include "platform/win32/Win32Modules.h"
#include "platform/win32/Win32Processes.h"
#include "platform/win32/Win32Registry.h"
#include "platform/win32/Win32Security.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Versions.h"

namespace platform {

struct Win32Platform {
  // `ui` must outlive the bundle.
  explicit Win32Platform(platform::UserInterface& userInterface) : ui(userInterface) {}
  Win32Platform(const Win32Platform&) = delete;
  Win32Platform& operator=(const Win32Platform&) = delete;

  Win32FileSystem files;
  Win32Registry registry;
  Win32Modules modules;
  Win32ProcessList processes;
  Win32System system;
  platform::UserInterface& ui;
  Win32Security security;
  Win32Launcher launcher;
  Win32Versions versions;
  platform::Platform platform{files, registry, modules, processes, system, ui, security, launcher, versions};
};

}  // namespace platform
