// The seam's contract tables (tests/contract) against the fakes: each case
// must give an outcome Windows gives, which the Windows seam tests check
// with the same table under Wine.
#include <gtest/gtest.h>

#include <algorithm>

#include "contract/SeamContracts.h"
#include "platform/fake/FakePlatform.h"

namespace {

using contract::Case;

class FakeContractTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    fp.files.AddDirectory(scratch.folder);
    fp.files.AddDirectory("C:\\Windows\\System32");
    fp.files.AddFile(scratch.program, "MZ");
    fp.processes.AddProcess({4, "System"});
    fp.processes.AddProcess({8, "Kalmtor.exe", true, true, -1, "C:\\Programme\\Kalmtor\\bin\\Kalmtor.exe"});
  }

  fake::FakePlatform fp;
  const contract::Scratch scratch{"C:\\Vertrag", "SOFTWARE\\QuentaVertrag", "C:\\Windows\\System32\\cmd.exe"};
};

// Tests that the fake gives an outcome Windows gives for the case.
TEST_P(FakeContractTest, GivesWhatWindowsGives) {
  const std::uint32_t outcome = GetParam().act(fp.platform, scratch);
  const auto& allowed = GetParam().allowed;
  EXPECT_NE(std::find(allowed.begin(), allowed.end(), outcome), allowed.end()) << "outcome " << outcome;
}

const auto kName = [](const auto& info) { return contract::CaseName(info.param); };
INSTANTIATE_TEST_SUITE_P(Files, FakeContractTest, ::testing::ValuesIn(contract::FileSystemCases()), kName);
INSTANTIATE_TEST_SUITE_P(Registry, FakeContractTest, ::testing::ValuesIn(contract::RegistryCases()), kName);
INSTANTIATE_TEST_SUITE_P(Processes, FakeContractTest, ::testing::ValuesIn(contract::ProcessCases()), kName);
INSTANTIATE_TEST_SUITE_P(Launcher, FakeContractTest, ::testing::ValuesIn(contract::LauncherCases()), kName);
INSTANTIATE_TEST_SUITE_P(HeldFolders, FakeContractTest, ::testing::ValuesIn(contract::HeldFolderCases()), kName);
INSTANTIATE_TEST_SUITE_P(HeldFiles, FakeContractTest, ::testing::ValuesIn(contract::HeldFileCases()), kName);
INSTANTIATE_TEST_SUITE_P(System, FakeContractTest, ::testing::ValuesIn(contract::SystemCases()), kName);

}  // namespace
