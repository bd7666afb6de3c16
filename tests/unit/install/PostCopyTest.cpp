// Tests of the actions after the copy pass of a full or catalogue update,
// run through the worker against the fake platform side.
#include "install/PostCopy.h"

#include <gtest/gtest.h>

#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/ProcessDetection.h"
#include "install/WorkerRun.h"

namespace {

using fake::FakeLauncher;
using fake::UiEvent;

const std::string kDir = "C:\\Programme\\Kalmtor\\";
const std::string kMainExe = kDir + "bin\\KALMTOR.EXE";
const std::string kPackage = kDir + "vcredist_x86.exe";
const std::string kPackageCommand = "\"" + kPackage + "\" /passive /norestart";
const std::string kSuccessText =
    "Kopieren der Updatedateien erfolgreich ausgeführt!\nEs werden jetzt noch die Datenbanken upgedatet!";
constexpr std::uint32_t kFlags = 0x04000020;

class PostCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartupGlobals();
    fake.registry.SetString(kAppPathsKey, "Path", kDir + "bin");
    fake.files.AddFile(kDir + "bin\\Kalmtor.exe", "old kalmtor");
    fake.files.AddFile(kDir + "bin\\Ostrel.exe", "old ostrel");
    SetUpProcessList(dlg, fake.platform, platform::kPlatformWin32Nt, 10);
  }
  void TearDown() override { ResetStartupGlobals(); }

  int Run(const std::vector<TestEntry>& entries) { return RunWorkerWith(fake, dlg, runState, entries, block); }

  // A full update that carries the runtime package and a new main program.
  int RunFullUpdate() {
    return Run({{"vcredist_x86.exe", TextBytes("package")}, {"bin\\Kalmtor.exe", TextBytes("new kalmtor")}});
  }

  void ExpectNormalEnd(int exitCode) {
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(runState.WorkerDone());
    EXPECT_EQ(fake.ui.ClosePosts(), 1);
    EXPECT_EQ(fake.ui.Events().back().kind, UiEvent::Kind::PostClose);
    EXPECT_EQ(fake.launcher.OpenHandles(), 0);
  }

  void ExpectSuccessBox(const UiEvent& box) {
    EXPECT_EQ(box.kind, UiEvent::Kind::DialogBox);
    EXPECT_EQ(box.caption, "Quenta-Update");
    EXPECT_EQ(box.style, 0x1040u);
    EXPECT_EQ(box.text, kSuccessText);
  }

  void ExpectMainProgramStarted(const FakeLauncher::Started& start) {
    ASSERT_TRUE(start.application.has_value());
    EXPECT_EQ(*start.application, kMainExe);
    EXPECT_EQ(start.commandLine, "");
    EXPECT_EQ(start.flags, kFlags);
    EXPECT_EQ(start.currentFolder, kDir + "bin");
  }

  fake::FakePlatform fake;
  UpdateDialogState dlg;
  RunState runState;
  std::vector<std::uint8_t> block;
};

// Tests that a full update runs the package until it ends, polling once a
// second, then shows the success message, and only after OK starts the main
// program with an empty command line.
TEST_F(PostCopyTest, FullUpdateInstallsPackageConfirmsAndStartsMainProgram) {
  FakeLauncher::Script package;
  package.exitCodes = {platform::kStillActive, platform::kStillActive, platform::kStillActive, 1603};
  fake.launcher.SetScript(kPackage, package);
  std::size_t startsAtBox = 0;
  int queriesAtBox = 0;
  fake.ui.OnBox([&](const UiEvent&) -> std::optional<int> {
    startsAtBox = fake.launcher.Starts().size();
    queriesAtBox = fake.launcher.ExitCodeQueries();
    return std::nullopt;
  });

  ExpectNormalEnd(RunFullUpdate());

  const auto& started = fake.launcher.Starts();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_FALSE(started[0].application.has_value());
  EXPECT_EQ(started[0].commandLine, kPackageCommand);
  EXPECT_EQ(started[0].flags, kFlags);
  // Each program starts in its own folder, not in the Updater's.
  EXPECT_EQ(started[0].currentFolder, "C:\\Programme\\Kalmtor");
  EXPECT_EQ(fake.launcher.ExitCodeQueries(), 4);
  EXPECT_EQ(fake.system.Sleeps(), (std::vector<std::uint32_t>{1000, 1000, 1000}));
  ExpectMainProgramStarted(started[1]);
  EXPECT_EQ(fake.files.Contents(kMainExe), "new kalmtor");

  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  ExpectSuccessBox(fake.ui.Boxes()[0]);
  EXPECT_EQ(startsAtBox, 1u);  // the package has run, the main program not yet
  EXPECT_EQ(queriesAtBox, 4);
}

// Tests that an exit-code query that fails ends the wait at once instead of
// polling for ever.
TEST_F(PostCopyTest, FailingExitCodeQueryEndsTheWait) {
  FakeLauncher::Script package;
  package.exitCodes = {platform::kStillActive};
  package.exitCodeError = platform::kErrorInvalidHandle;
  fake.launcher.SetScript(kPackage, package);
  ExpectNormalEnd(RunFullUpdate());
  EXPECT_EQ(fake.launcher.ExitCodeQueries(), 1);
  EXPECT_TRUE(fake.system.Sleeps().empty());
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  ExpectSuccessBox(fake.ui.Boxes()[0]);
  ASSERT_EQ(fake.launcher.Starts().size(), 2u);
  ExpectMainProgramStarted(fake.launcher.Starts()[1]);
}

// Tests the start errors: a package that cannot start is reported with its
// error code in lower-case hex before the success message, a main program
// that cannot start after it, and the run ends normally either way.
struct StartErrorCase {
  const char* name;
  bool packageInPayload;       // false: the payload lacks the package
  const std::string* program;  // scripted to fail with `startError`
  std::uint32_t startError;
  std::size_t errorBox;        // the error's place among the two boxes
  const char* text;
};

class StartErrorTest : public PostCopyTest, public ::testing::WithParamInterface<StartErrorCase> {};

// Tests that a program that cannot start is reported and the run still ends normally.
TEST_P(StartErrorTest, IsReportedAndTheRunGoesOn) {
  const StartErrorCase& c = GetParam();
  FakeLauncher::Script failing;
  failing.startError = c.startError;
  if (c.program != nullptr) fake.launcher.SetScript(*c.program, failing);
  ExpectNormalEnd(c.packageInPayload ? RunFullUpdate() : Run({{"bin\\Kalmtor.exe", TextBytes("new kalmtor")}}));
  const auto boxes = fake.ui.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[c.errorBox].kind, UiEvent::Kind::AppBox);
  EXPECT_EQ(boxes[c.errorBox].text, c.text);
  ExpectSuccessBox(boxes[1 - c.errorBox]);
  if (c.program != &kMainExe) {
    EXPECT_EQ(fake.launcher.ProgramsRun().back(), kMainExe);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, StartErrorTest,
    ::testing::Values(
        StartErrorCase{"PackageMissing", false, nullptr, 0, 0, "Starten des Process  fehlgeschlagen: 0x2"},
        StartErrorCase{"PackageNotAProgram", true, &kPackage, 193, 0, "Starten des Process  fehlgeschlagen: 0xc1"},
        StartErrorCase{"MainProgramNotAProgram", true, &kMainExe, 193, 1,
                       "Starten des Process zum Starten der Vollversion fehlgeschlagen"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests which payloads get the three actions: a catalogue update without
// the marker does, the marker leaves out all of them.
struct BranchCase {
  const char* name;
  bool catalogue;
  bool marker;
  bool actions;
};

class PostCopyBranchTest : public PostCopyTest, public ::testing::WithParamInterface<BranchCase> {};

// Tests that only the catalogue marker leaves out the actions after the copy.
TEST_P(PostCopyBranchTest, MarkerAloneLeavesOutTheActions) {
  dlg.m_bCatalogPayload = GetParam().catalogue;
  dlg.m_bWbkUpdate = GetParam().marker;
  ExpectNormalEnd(RunFullUpdate());
  if (GetParam().actions) {
    EXPECT_EQ(fake.launcher.ProgramsRun(), (std::vector<std::string>{kPackage, kMainExe}));
    ASSERT_EQ(fake.ui.Boxes().size(), 1u);
    ExpectSuccessBox(fake.ui.Boxes()[0]);
  } else {
    EXPECT_TRUE(fake.launcher.Starts().empty());
    EXPECT_TRUE(fake.ui.Boxes().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Payloads, PostCopyBranchTest,
                         ::testing::Values(BranchCase{"full", false, false, true},
                                           BranchCase{"catalogue", true, false, true},
                                           BranchCase{"full_marker", false, true, false},
                                           BranchCase{"catalogue_marker", true, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests that the package is skipped when the installation directory cannot
// be found again: the lookup's message, no start.
TEST_F(PostCopyTest, PackageIsSkippedWithoutInstallationDirectory) {
  fake.registry.InjectFault(fake::RegistryOp::Open, kAppPathsKey, platform::kErrorAccessDenied);
  InstallRuntimePackage(fake.platform, RunOptions{});
  EXPECT_TRUE(fake.launcher.Starts().empty());
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  EXPECT_EQ(fake.ui.Boxes()[0].text.rfind("RegOpenKeyEx\n\nRegistry Error\n", 0), 0u);
}

}  // namespace
