// The seam's contract tables (tests/contract) against the real system under
// Wine: the outcomes the fakes must give too.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "SeamTestSupport.h"
#include "contract/SeamContracts.h"
#include "platform/win32/Win32Platform.h"

namespace {

using contract::Case;

// Scratch registry key under HKEY_LOCAL_MACHINE that the registry cases act on; SetUp and TearDown
// both delete it, so each case starts without it and leaves none behind, and their results are
// ignored because the key is usually absent.
constexpr const char* kScratchKey = "SOFTWARE\\QuentaVertrag";

// Full path of `name` in the system folder; if GetSystemDirectoryA fails (0) or reports a length
// of MAX_PATH or more, the folder part is dropped and the result is just "\" plus the name.
std::string SystemProgram(const char* name) {
  char folder[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder, length < MAX_PATH ? length : 0) + "\\" + name;
}

class Win32ContractTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kScratchKey); }
  void TearDown() override { ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kScratchKey); }

  seamtest::ScratchFolder folder;
  seamtest::RecordingUi ui;
  // Members initialise in declaration order, so `folder` and `ui` exist before `real` takes `ui`
  // and before `scratch` reads the folder.
  platform::Win32Platform real{ui};
  // The folder, key and program a case may act on; the process cases get cmd.exe from the system
  // folder.
  const contract::Scratch scratch{folder.Folder(), kScratchKey, SystemProgram("cmd.exe")};
};

// Tests that the system gives an outcome the table allows, the one the fake
// is held to.
TEST_P(Win32ContractTest, GivesWhatTheTableSays) {
  // Each case runs its action against the real platform and reduces what happened to one code.
  const std::uint32_t outcome = GetParam().act(real.platform, scratch);
  const auto& allowed = GetParam().allowed;
  // A table may allow more than one outcome; the case passes when the system's code is any of
  // them.
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), outcome), allowed.end()) << "outcome " << outcome;
}

const auto kName = [](const auto& info) { return contract::CaseName(info.param); };
// One instantiation per table, so each case's name carries its group as a prefix.
INSTANTIATE_TEST_SUITE_P(Files, Win32ContractTest, ::testing::ValuesIn(contract::FileSystemCases()), kName);
INSTANTIATE_TEST_SUITE_P(Registry, Win32ContractTest, ::testing::ValuesIn(contract::RegistryCases()), kName);
INSTANTIATE_TEST_SUITE_P(Processes, Win32ContractTest, ::testing::ValuesIn(contract::ProcessCases()), kName);
INSTANTIATE_TEST_SUITE_P(Launcher, Win32ContractTest, ::testing::ValuesIn(contract::LauncherCases()), kName);
INSTANTIATE_TEST_SUITE_P(HeldFolders, Win32ContractTest, ::testing::ValuesIn(contract::HeldFolderCases()), kName);
INSTANTIATE_TEST_SUITE_P(HeldFiles, Win32ContractTest, ::testing::ValuesIn(contract::HeldFileCases()), kName);
INSTANTIATE_TEST_SUITE_P(System, Win32ContractTest, ::testing::ValuesIn(contract::SystemCases()), kName);

}  // namespace
