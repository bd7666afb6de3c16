#pragma once
// An installed product on the fake side, as the start-up leaves it for the
// worker, and the one way the tests run the worker on a payload built byte
// by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/ProcessDetection.h"
#include "core/RunLog.h"
#include "core/RunState.h"
#include "core/UpdateDialogState.h"
#include "install/Worker.h"
#include "payload/ContainerBytes.h"
#include "platform/fake/FakePlatform.h"

// Where InstalledProductTest puts the product: its folder, its two programs
// and their staging files.
namespace installed {
inline const std::string kDir = "C:\\Programme\\Kalmtor\\";
inline const std::string kMainExe = kDir + "bin\\KALMTOR.EXE";
inline const std::string kSecondExe = kDir + "bin\\OSTREL.EXE";
inline const std::string kMainStaging = kMainExe + ".neu";
inline const std::string kSecondStaging = kSecondExe + ".neu";
}  // namespace installed

inline std::vector<std::uint8_t> TextBytes(const std::string& text) { return {text.begin(), text.end()}; }

// A product at `dir` (ending with a backslash) as its setup leaves it: the
// App Paths entry naming its bin folder, the main program there and, unless
// told otherwise, the second program.
inline void InstallProduct(fake::FakePlatform& fake, const std::string& dir, bool secondProgram = true) {
  fake.registry.SetString(kAppPathsKey, "Path", dir + "bin");
  fake.files.AddFile(dir + "bin\\Kalmtor.exe", "old kalmtor");
  if (secondProgram) fake.files.AddFile(dir + "bin\\Ostrel.exe", "old ostrel");
}

// The worker on the container in `block`, opened as a packed Updater's;
// returns the worker's exit code. `options` as the command line gave them.
inline int RunWorkerOnBlock(fake::FakePlatform& fake, const UpdateDialogState& dlg, RunState& run,
                            const std::vector<std::uint8_t>& block, RunLog& log, const RunOptions& options = {}) {
  std::string reason;
  OpenedPayload opened;
  opened.packed = true;
  EXPECT_TRUE(PayloadContainer::Open(block.data(), block.size(), opened.container, reason)) << reason;
  return RunWorker(dlg, options, run, fake.platform, opened, log);
}

// The same on a container of `entries`, kept alive in `block` for the run.
inline int RunWorkerWith(fake::FakePlatform& fake, const UpdateDialogState& dlg, RunState& run,
                         const std::vector<TestEntry>& entries, std::vector<std::uint8_t>& block, RunLog& log,
                         const RunOptions& options = {}) {
  block = MakeContainer(entries);
  return RunWorkerOnBlock(fake, dlg, run, block, log, options);
}

// The same without a log file.
inline int RunWorkerWith(fake::FakePlatform& fake, const UpdateDialogState& dlg, RunState& run,
                         const std::vector<TestEntry>& entries, std::vector<std::uint8_t>& block,
                         const RunOptions& options = {}) {
  RunLog log(fake.files, fake.system, "");
  return RunWorkerWith(fake, dlg, run, entries, block, log, options);
}

// The worker's tests start here: the product at `dir` (InstallProduct), the
// start-up's record naming it with the process listing of a current
// Windows, and the start-up globals as at program start (again after the
// test).
class InstalledProductTest : public testing::Test {
 public:
  explicit InstalledProductTest(const std::string& dir = installed::kDir, bool secondProgram = true) {
    ResetStartupGlobals();
    InstallProduct(fake, dir, secondProgram);
    dlg.m_strInstallDir = dir;
    SetUpProcessList(dlg, fake.platform, platform::kPlatformWin32Nt, 10);
  }
  ~InstalledProductTest() override { ResetStartupGlobals(); }

  // The worker on a payload of `entries`, or on the container already in
  // `block`; its exit code.
  int RunWorkerOn(const std::vector<TestEntry>& entries, const RunOptions& options = {}) {
    return RunWorkerWith(fake, dlg, runState, entries, block, log, options);
  }
  int RunWorkerOnBlock(const RunOptions& options = {}) {
    return ::RunWorkerOnBlock(fake, dlg, runState, block, log, options);
  }

  fake::FakePlatform fake;
  RunLog log{fake.files, fake.system, ""};
  UpdateDialogState dlg;
  RunState runState;
  std::vector<std::uint8_t> block;
};
