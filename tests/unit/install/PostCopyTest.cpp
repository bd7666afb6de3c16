// Tests of the actions after the copy pass of a full or catalogue update,
// run through the worker against the fake platform side.
#include "install/PostCopy.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/ProcessDetection.h"
#include "install/WorkerRun.h"
#include "payload/NameTests.h"

namespace {

using fake::FakeLauncher;
using fake::UiEvent;

using installed::kDir;
using installed::kMainExe;
// The package starts from its own copy in a folder only administrators can
// write, never from the one the pass wrote into the installation folder.
const std::string kStagingFolder = "C:\\Windows\\Logs\\QuentaUpdate\\Programm.1";
const std::string kPackage = kStagingFolder + "\\vcredist_x86.exe";
const std::string kInstalledPackage = kDir + "vcredist_x86.exe";
const std::string kPackageCommand = "\"" + kPackage + "\" /passive /norestart";
const std::string kSuccessText =
    "Kopieren der Updatedateien erfolgreich ausgeführt!\nEs werden jetzt noch die Datenbanken upgedatet!";
constexpr std::uint32_t kFlags = 0x04000020;

class PostCopyTest : public InstalledProductTest {
 protected:
  int Run(const std::vector<TestEntry>& entries) { return RunWorkerOn(entries); }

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

  void ExpectMainProgramStarted(const FakeLauncher::Started& start, bool asDesktopUser = true) {
    EXPECT_EQ(start.asDesktopUser, asDesktopUser);
    ASSERT_TRUE(start.application.has_value());
    EXPECT_EQ(*start.application, kMainExe);
    EXPECT_EQ(start.commandLine, "");
    EXPECT_EQ(start.flags, kFlags);
    EXPECT_EQ(start.currentFolder, kDir + "bin");
  }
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
  EXPECT_EQ(started[0].currentFolder, kStagingFolder);
  EXPECT_EQ(fake.launcher.ExitCodeQueries(), 4);
  EXPECT_EQ(fake.system.Sleeps(), (std::vector<std::uint32_t>{1000, 1000, 1000}));
  ExpectMainProgramStarted(started[1]);
  EXPECT_EQ(fake.files.Contents(kMainExe), "new kalmtor");
  // The copy and its folder are gone; the installation keeps its own copy.
  EXPECT_FALSE(fake.files.Exists(kStagingFolder));
  EXPECT_EQ(fake.files.Contents(kInstalledPackage), "package");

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

// Tests who the main program is started as: the desktop user where there is
// one. Where the way is not there (no desktop shell, as under Wine) an
// elevated Updater starts nothing and says so, the success message staying;
// one with a user's rights only starts it itself. When the desktop user's
// start fails it is shown and nothing else starts.
struct MainStartCase {
  const char* name;
  bool desktopUser;
  platform::Error shellError;
  std::optional<std::uint32_t> elevation;  // none: the question cannot be asked
  bool tried;                               // a start of the main program was tried
  bool started;
  bool asDesktopUser;
};

class MainStartTest : public PostCopyTest, public ::testing::WithParamInterface<MainStartCase> {};

// Tests the decision between the desktop user's start, the Updater's own and none.
TEST_P(MainStartTest, StartsTheMainProgramOnlyWithTheUsersRights) {
  const MainStartCase& c = GetParam();
  fake.launcher.SetDesktopUser(c.desktopUser, c.shellError);
  fake.security.elevation = c.elevation;
  ExpectNormalEnd(RunFullUpdate());
  const auto& started = fake.launcher.Starts();
  ASSERT_EQ(started.size(), c.tried ? 2u : 1u);
  if (c.tried) ExpectMainProgramStarted(started[1], c.asDesktopUser);
  EXPECT_EQ(fake.launcher.ProgramsRun().back() == kMainExe, c.started);
  const auto boxes = fake.ui.Boxes();
  ASSERT_EQ(boxes.size(), !c.tried || c.started ? 1u : 2u);
  ExpectSuccessBox(boxes[0]);
  if (boxes.size() == 2) {
    EXPECT_EQ(boxes[1].text, "Starten des Process zum Starten der Vollversion fehlgeschlagen");
  }
  EXPECT_EQ(runState.EndCode(), ExitCode::kUpdated);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MainStartTest,
    ::testing::Values(MainStartCase{"DesktopUser", true, platform::kErrorSuccess, 1, true, true, true},
                      MainStartCase{"NoDesktopShellElevated", false, platform::kErrorSuccess, 1, false, false, false},
                      MainStartCase{"NoDesktopShellElevationUnknown", false, platform::kErrorSuccess, std::nullopt,
                                    false, false, false},
                      MainStartCase{"NoDesktopShellUserRightsOnly", false, platform::kErrorSuccess, 0, true, true,
                                    false},
                      MainStartCase{"ShellTokenDenied", true, platform::kErrorAccessDenied, 1, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests that a payload without the runtime package starts none, not even
// a file of that name already in the installation folder, and the update
// still confirms and starts the main program.
TEST_F(PostCopyTest, ForeignPackageInTheFolderIsNotStarted) {
  fake.files.AddFile(kInstalledPackage, "foreign");
  ExpectNormalEnd(Run({{"bin\\Kalmtor.exe", TextBytes("new kalmtor")}}));
  EXPECT_EQ(fake.launcher.ProgramsRun(), (std::vector<std::string>{kMainExe}));
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  ExpectSuccessBox(fake.ui.Boxes()[0]);
}

// Tests that the package is held against every writer from the check of
// its bytes until it has started, and let go afterwards.
TEST_F(PostCopyTest, PackageIsHeldAgainstWritersUntilItHasStarted) {
  platform::Error writerDuringStart = platform::kErrorSuccess;
  fake.launcher.OnStart([&](const FakeLauncher::Started& start) {
    if (start.program != kPackage) return;
    writerDuringStart = fake.files.Open(kPackage, platform::kGenericWrite, platform::kFileShareRead |
                                        platform::kFileShareWrite, platform::kOpenExisting).error;
  });
  ExpectNormalEnd(RunFullUpdate());
  EXPECT_EQ(writerDuringStart, platform::kErrorSharingViolation);
  EXPECT_EQ(fake.files.OpenHandleCount(), 0);
  EXPECT_EQ(fake.launcher.ProgramsRun(), (std::vector<std::string>{kPackage, kMainExe}));
}

// Tests that a package that is not the payload's when it is to start (its
// copy changed after the write, held by a writer, unreadable) is not
// started; the failure is shown with its code, the update goes on and ends
// with 9, and the copy and its folder are removed.
struct HeldPackageCase {
  const char* name;
  std::function<void(fake::FakeFileSystem&)> interfere;  // right after the copy is written
  const char* text;
  bool removed = true;  // the copy is gone afterwards (not while another holds it)
};

class HeldPackageTest : public PostCopyTest, public ::testing::WithParamInterface<HeldPackageCase> {};

// Tests that the interfered package is refused before its start, with no handle left open.
TEST_P(HeldPackageTest, PackageThatIsNotThePayloadsIsNotStarted) {
  int opens = 0;
  fake.files.OnCall([&](const std::string& call) {
    if (call == "open " + kPackage && ++opens == 2) GetParam().interfere(fake.files);
  });
  RunFullUpdate();
  EXPECT_EQ(fake.launcher.ProgramsRun(), (std::vector<std::string>{kMainExe}));
  ASSERT_EQ(fake.ui.Boxes().size(), 2u);
  EXPECT_EQ(fake.ui.Boxes()[0].text, GetParam().text);
  EXPECT_EQ(runState.EndCode(), ExitCode::kStepAfterCopyFailed);
  EXPECT_EQ(fake.files.Exists(kPackage), !GetParam().removed);
}

INSTANTIATE_TEST_SUITE_P(
    Interference, HeldPackageTest,
    ::testing::Values(
        HeldPackageCase{"ChangedAfterTheWrite", [](auto& files) { files.AddFile(kPackage, "packagE"); },
                        "Starten des Process  fehlgeschlagen: 0x17"},
        HeldPackageCase{"LongerAfterTheWrite", [](auto& files) { files.AddFile(kPackage, "package!"); },
                        "Starten des Process  fehlgeschlagen: 0x17"},
        HeldPackageCase{"ShorterAfterTheWrite", [](auto& files) { files.AddFile(kPackage, "packag"); },
                        "Starten des Process  fehlgeschlagen: 0x17"},
        HeldPackageCase{"HeldByAWriter",
                        [](auto& files) {
                          files.HoldOpen(kPackage, platform::kGenericWrite,
                                         platform::kFileShareRead | platform::kFileShareWrite);
                        },
                        "Starten des Process  fehlgeschlagen: 0x20", false},
        HeldPackageCase{"Unreadable",
                        [](auto& files) {
                          files.InjectFault(fake::FileOp::Read, kPackage, platform::kErrorLockViolation);
                        },
                        "Starten des Process  fehlgeschlagen: 0x21"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests what a user who may write the installation folder can do to the
// package: swap the pass's copy for another program (of the same CRC32C or
// not) and plant a DLL beside it. The package runs from its own copy, with
// the payload's bytes, in its own folder; nothing of the user's starts.
TEST_F(PostCopyTest, SwappedOrPlantedInTheInstallationFolderIsNeverStarted) {
  fake.files.AddFile(kDir + "version.dll", "planted");
  fake.files.OnCall([&](const std::string& call) {
    if (call.rfind("open " + kPackage, 0) == 0) fake.files.AddFile(kInstalledPackage, "swapped program");
  });
  std::string startedBytes;
  std::vector<std::string> stagedFolder;
  fake.launcher.OnStart([&](const FakeLauncher::Started& start) {
    if (start.program != kPackage) return;
    startedBytes = fake.files.Contents(start.program);
    for (const std::string& file : fake.files.Files())
      if (file.rfind(kStagingFolder + "\\", 0) == 0) stagedFolder.push_back(file);
  });
  ExpectNormalEnd(RunFullUpdate());
  EXPECT_EQ(fake.launcher.ProgramsRun(), (std::vector<std::string>{kPackage, kMainExe}));
  EXPECT_EQ(fake.launcher.Starts()[0].currentFolder, kStagingFolder);
  EXPECT_EQ(startedBytes, "package");
  EXPECT_EQ(stagedFolder, (std::vector<std::string>{kPackage}));
  EXPECT_EQ(runState.EndCode(), ExitCode::kUpdated);
}

// Tests the staging folder: a new one each time (a name left by a killed run
// is never used), refused when it is not a plain folder or when the
// administrators' folder cannot be had.
struct StagingCase {
  const char* name;
  std::function<void(fake::FakePlatform&)> arrange;
  const char* folder;  // where the package started; empty: not started
  const char* text;    // the box before the success message; empty: none
};

class StagingTest : public PostCopyTest, public ::testing::WithParamInterface<StagingCase> {};

// Tests where the package starts from, or that it does not start.
TEST_P(StagingTest, NewAdminOnlyFolderOrNoStart) {
  GetParam().arrange(fake);
  RunFullUpdate();
  const std::string folder = GetParam().folder;
  if (folder.empty()) {
    EXPECT_EQ(fake.launcher.ProgramsRun(), (std::vector<std::string>{kMainExe}));
    EXPECT_EQ(runState.EndCode(), ExitCode::kStepAfterCopyFailed);
  } else {
    ASSERT_EQ(fake.launcher.ProgramsRun().size(), 2u);
    EXPECT_EQ(fake.launcher.ProgramsRun()[0], folder + "\\vcredist_x86.exe");
    EXPECT_FALSE(fake.files.Exists(folder));
  }
  ASSERT_EQ(fake.ui.Boxes().size(), *GetParam().text ? 2u : 1u);
  if (*GetParam().text) EXPECT_EQ(fake.ui.Boxes()[0].text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, StagingTest,
    ::testing::Values(
        StagingCase{"Fresh", [](fake::FakePlatform&) {}, "C:\\Windows\\Logs\\QuentaUpdate\\Programm.1", ""},
        StagingCase{"LeftByAKilledRun",
                    [](fake::FakePlatform& f) {
                      f.files.AddFile(kPackage, "old copy");
                      f.files.AddDirectory("C:\\Windows\\Logs\\QuentaUpdate\\Programm.2");
                    },
                    "C:\\Windows\\Logs\\QuentaUpdate\\Programm.3", ""},
        StagingCase{"MadeFolderIsALink",
                    [](fake::FakePlatform& f) {
                      // Swapped for a link between its making and its opening.
                      f.files.OnCall([&f](const std::string& call) {
                        const std::string opening = "openfolder C:\\Windows\\Logs\\QuentaUpdate\\Programm.";
                        if (call.rfind(opening, 0) == 0) f.files.MakeReparsePoint(call.substr(call.find(' ') + 1));
                      });
                    },
                    "", "Starten des Process  fehlgeschlagen: 0x5"},
        StagingCase{"NoAdminFolder",
                    [](fake::FakePlatform& f) {
                      // The journal's folder is there; only the program's own folder is refused.
                      f.security.makeParents = [](const std::string& path) {
                        return path.find("\\Programm.") != std::string::npos ? platform::kErrorAccessDenied
                                                                             : platform::kErrorSuccess;
                      };
                    },
                    "", "Starten des Process  fehlgeschlagen: 0x5"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests that the package no longer looks at the registry: one that cannot
// be read after the copy shows no box and the package still runs.
TEST_F(PostCopyTest, PackageRunsWithoutAnotherRegistryRead) {
  fake.registry.InjectFault(fake::RegistryOp::Open, kAppPathsKey, platform::kErrorAccessDenied);
  block = MakeContainer({{"vcredist_x86.exe", TextBytes("package")}});
  PayloadContainer payload;
  std::string reason;
  ASSERT_TRUE(PayloadContainer::Open(block.data(), block.size(), payload, reason)) << reason;
  EXPECT_EQ(InstallRuntimePackage(fake.platform, RunOptions{}, payload), AfterCopyOutcome::Done);
  EXPECT_EQ(fake.launcher.Starts().size(), 1u);
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

}  // namespace

namespace {

// Tests the run's exit code from the runtime package: its success or a newer
// one already there is a success, its restart request is passed on as 3010,
// anything else (an error, a start that fails, an end that cannot be
// learnt) is 9: the files are updated, a step after the copy failed.
struct PackageOutcomeCase {
  const char* name;
  FakeLauncher::Script script;
  ExitCode code;
};

class PackageOutcomeTest : public PostCopyTest, public ::testing::WithParamInterface<PackageOutcomeCase> {};

// Tests that the package's code decides the run's exit code.
TEST_P(PackageOutcomeTest, DecidesTheExitCode) {
  fake.launcher.SetScript(kPackage, GetParam().script);
  RunFullUpdate();
  EXPECT_EQ(runState.EndCode(), GetParam().code);
}

FakeLauncher::Script EndsWith(std::uint32_t code) { return {platform::kErrorSuccess, {platform::kStillActive, code}}; }

INSTANTIATE_TEST_SUITE_P(
    Codes, PackageOutcomeTest,
    ::testing::Values(PackageOutcomeCase{"Success", EndsWith(0), ExitCode::kUpdated},
                      PackageOutcomeCase{"NewerInstalled", EndsWith(1638), ExitCode::kUpdated},
                      PackageOutcomeCase{"RestartRequired", EndsWith(3010), ExitCode::kRestartRequired},
                      PackageOutcomeCase{"RestartStarted", EndsWith(1641), ExitCode::kRestartRequired},
                      PackageOutcomeCase{"FatalError", EndsWith(1603), ExitCode::kStepAfterCopyFailed},
                      PackageOutcomeCase{"NotStarted", {platform::kErrorFileNotFound, {0}},
                                         ExitCode::kStepAfterCopyFailed},
                      PackageOutcomeCase{"EndUnknown",
                                         {platform::kErrorSuccess, {platform::kStillActive},
                                          platform::kErrorInvalidHandle},
                                         ExitCode::kStepAfterCopyFailed}),
    [](const ::testing::TestParamInfo<PackageOutcomeCase>& info) { return std::string(info.param.name); });

// Tests that a package the update does not carry is no step of it: nothing
// of that name is started and the run ends 0.
TEST_F(PostCopyTest, PackageNotInTheUpdateDoesNotCount) {
  Run({{"bin\\Kalmtor.exe", TextBytes("new kalmtor")}});
  for (const auto& start : fake.launcher.Starts())
    EXPECT_EQ(UpperCased(start.commandLine).find("VCREDIST"), std::string::npos) << start.commandLine;
  EXPECT_EQ(runState.EndCode(), ExitCode::kUpdated);
}

}  // namespace
