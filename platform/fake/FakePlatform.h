#pragma once
// Every fake of the platform seam in one object, wired into a Platform.
#include "platform/Platform.h"
#include "platform/fake/FakeFileSystem.h"
#include "platform/fake/FakeLauncher.h"
#include "platform/fake/FakeProcesses.h"
#include "platform/fake/FakeRegistry.h"
#include "platform/fake/FakeSecurity.h"
#include "platform/fake/FakeSystem.h"
#include "platform/fake/FakeUserInterface.h"
#include "platform/fake/FakeVersions.h"

namespace fake {

struct FakePlatform {
  FakePlatform() {
    ui.SetClock([this] { return system.NowMs(); });
    security.files = &files;
    security.restartedProcess = [this] { return launcher.Adopt(security.path.value_or("QuentaUpdate.exe")); };
    // The parents the system always has (the Windows folder, its Logs);
    // the folder itself is made admin-only by the file system.
    security.makeParents = [this](const std::string& path) {
      const auto slash = path.rfind('\\');
      if (slash == std::string::npos || slash < 3) return platform::kErrorSuccess;
      const platform::Error error = files.CreateFolderTree(path.substr(0, slash));
      return error == platform::kErrorAlreadyExists ? platform::kErrorSuccess : error;
    };
  }
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  FakeFileSystem files;
  FakeRegistry registry;
  FakeModules modules;
  FakeProcessList processes{modules};
  FakeSystem system;
  FakeUserInterface ui;
  FakeSecurity security;
  FakeLauncher launcher{files};
  FakeVersions versions;
  platform::Platform platform{files, registry, modules, processes, system, ui, security, launcher, versions};
};

}  // namespace fake
