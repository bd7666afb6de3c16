// Tests of the companion CAD installation after the copy pass, run through
// the worker against the fake platform side, and of its version question.
#include "core/SystemFolders.h"
#include "install/CadInstall.h"

#include <gtest/gtest.h>

#include "core/ExitCode.h"
#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/ProcessDetection.h"
#include "install/WorkerRun.h"
#include "undo/Journal.h"
#include "undo/Repair.h"
#include "undo/Safekeeping.h"

namespace {

// Where the journal of the installation at `dir` lies.
std::string JournalOf(const std::string& dir) { return "C:\\Windows\\Logs\\QuentaUpdate\\" + JournalFileName(dir); }

using fake::FakeLauncher;
using fake::FileOp;
using fake::MakeVersion;
using fake::UiEvent;

const std::string kDir = "C:\\Program Files (x86)\\Kelvara GmbH\\Kalmtor\\";
const std::string kSetupName = "SetupVireplan3.exe";
const std::string kSetup = kDir + kSetupName;
// The setup starts from its own copy in a folder only administrators can write.
const std::string kStagingFolder = "C:\\Windows\\Logs\\QuentaUpdate\\Programm.1";
const std::string kStaging = kStagingFolder + "\\";
const std::string kStagedSetup = kStaging + kSetupName;
const std::string kCadFolder = "C:\\Program Files\\Kelvara GmbH\\Vireplan3";
const std::string kProgram = kCadFolder + "\\Vireplan3.exe";
const std::string kData = "C:\\ProgramData\\Vireplan3";
const std::string kUserDb = kData + "\\Database\\user.sqlite";
const std::string kMainDb = kData + "\\DB_main.sqlite";
const std::string kUserBackup = kData + "\\Database\\User2024.03.05_14.05.09";
const std::string kMainBackup = kData + "\\DB_main2024.03.05_14.05.09";
constexpr std::uint32_t kFlags = 0x04000020;

// 3 May 2024, a Friday, 14:05:09.
constexpr platform::LocalTime kThirdOfMay{2024, 5, 5, 3, 14, 5, 9, 250};

std::string SetupCommand(const std::string& setup, const std::string& data, const std::string& folder) {
  return "\"" + setup + "\" DATAPATH=\"" + data + "\" /DIR=\"" + folder + "\" /SILENT";
}

class CadInstallTest : public InstalledProductTest {
 protected:
  CadInstallTest() : InstalledProductTest(kDir, false) {}

  void SetUp() override {
    SetUpRun();
    fake.registry.SetString(kCurrentVersionKey, kProgramFiles64Value, "C:\\Program Files");
    fake.system.SetCommonAppDataFolder("C:\\ProgramData");
    fake.system.SetLocalTime(kThirdOfMay);
    AddDatabases(kData);
    // The setup installs the program and starts its data afresh.
    InstallsInto(kProgram, kData);
  }

  // A version 3 setup for 64 bits as the payload's second entry, the main
  // program new enough, the clock at kThirdOfMay.
  void SetUpRun() {
    dlg.m_dwMainFileVersionMS = kMinMainVersionMS;
    dlg.m_bCadSetup = 1;
    dlg.m_nCadVersion = 3;
    dlg.m_bCad32Bit = 0;
    dlg.m_nCadSetupIndex = 1;
    fake.system.SetLocalTime(kThirdOfMay);
  }

  void UseInstallation(const std::string& dir) {
    installDir = dir;
    InstallProduct(fake, dir, false);
    dlg.m_strInstallDir = dir;
  }

  void AddDatabases(const std::string& data) {
    fake.files.AddFile(data + "\\Database\\user.sqlite", "user data");
    fake.files.AddFile(data + "\\DB_main.sqlite", "main data");
  }

  void InstallsInto(const std::string& program, const std::string& data) {
    fake.launcher.OnStart([this, program, data](const FakeLauncher::Started& start) {
      if (start.program != kStaging + setupName) return;
      fake.files.AddFile(program, "vireplan");
      fake.files.AddFile(data + "\\Database\\user.sqlite", "empty user data");
      fake.files.AddFile(data + "\\DB_main.sqlite", "empty main data");
    });
  }

  int Run() {
    return RunWorkerWith(fake, dlg, runState,
                         {{"WBKatalog\\Liesmich.txt", TextBytes("lies")}, {setupName, TextBytes("setup")}}, block,
                         log, options);
  }

  void ExpectNormalEnd(int exitCode) {
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(runState.WorkerDone());
    EXPECT_EQ(fake.ui.ClosePosts(), 1);
    EXPECT_EQ(fake.ui.Events().back().kind, UiEvent::Kind::PostClose);
    EXPECT_EQ(fake.launcher.OpenHandles(), 0);
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const UiEvent& box : fake.ui.Boxes()) texts.push_back(box.text);
    return texts;
  }

  std::string ErrorText(platform::Error code) { return fake.system.SystemErrorText(code); }

  RunOptions options;
  std::string installDir = kDir;
  std::string setupName = kSetupName;
};

// Tests the whole installation: databases saved under the time-stamped
// names, the silent setup and the first start each waited for, the saved
// databases put back over the fresh ones, the setup deleted; none of the
// ordinary actions after the copy.
TEST_F(CadInstallTest, InstallsSavesAndRestoresTheDatabases) {
  ExpectNormalEnd(Run());

  const auto& started = fake.launcher.Starts();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_FALSE(started[0].application.has_value());
  EXPECT_EQ(started[0].commandLine, SetupCommand(kStagedSetup, kData, kCadFolder));
  EXPECT_EQ(started[0].flags, kFlags);
  EXPECT_EQ(started[0].currentFolder, kStagingFolder);
  // The first start is the signed-in user's.
  EXPECT_EQ(started[1].application, kProgram);
  EXPECT_EQ(started[1].commandLine, "");
  EXPECT_TRUE(started[1].asDesktopUser);
  EXPECT_EQ(started[1].flags, kFlags);
  EXPECT_EQ(fake.launcher.Waits().size(), 2u);

  EXPECT_TRUE(fake.ui.Boxes().empty());
  EXPECT_EQ(fake.system.LocalTimeReads(), 1);
  EXPECT_EQ(fake.files.Contents(kUserBackup), "user data");
  EXPECT_EQ(fake.files.Contents(kMainBackup), "main data");
  EXPECT_EQ(fake.files.Contents(kUserDb), "user data");
  EXPECT_EQ(fake.files.Contents(kMainDb), "main data");
  EXPECT_FALSE(fake.files.Exists(kSetup));
  EXPECT_FALSE(fake.files.Exists(kStagingFolder));
  EXPECT_EQ(fake.files.Contents(installDir + "WBKatalog\\Liesmich.txt"), "lies");
}

// Tests that the marker file does not stop a CAD payload: the CAD
// installation runs, the ordinary actions do not.
// Tests that a silent run never waits for a person: it leaves out the first
// start, restores the databases right after the setup and ends, the
// journal of the backup gone.
TEST_F(CadInstallTest, SilentRunLeavesOutTheFirstStartAndRestoresTheDatabases) {
  options.silent = true;
  ExpectNormalEnd(Run());
  ASSERT_EQ(fake.launcher.Starts().size(), 1u);
  EXPECT_EQ(fake.launcher.Starts()[0].commandLine, SetupCommand(kStagedSetup, kData, kCadFolder));
  EXPECT_EQ(fake.files.Contents(kUserDb), "user data");
  EXPECT_EQ(fake.files.Contents(kMainDb), "main data");
  EXPECT_FALSE(fake.files.Exists(JournalOf(installDir)));
}

// Tests that a run killed between the backup and the restore is put right
// by the next start: the user's databases are renamed back, over fresh ones
// the setup made too, and the dated backups stay as copies.
struct CadKillRow {
  const char* name;
  bool afterTheSetup;       // killed at the first start, after the setup made fresh databases
  const char* userData;     // user.sqlite after the next start
};

class CadKilledTest : public CadInstallTest, public ::testing::WithParamInterface<CadKillRow> {};

TEST_P(CadKilledTest, NextStartCopiesTheBackupsBack) {
  fake::FakeFileSystem killed;
  bool taken = false;
  fake.launcher.OnStart([&](const FakeLauncher::Started& start) {
    const bool setup = start.program == kStaging + setupName;
    if (setup && GetParam().afterTheSetup) {
      fake.files.AddFile(kProgram, "vireplan");
      fake.files.AddFile(kUserDb, "empty user data");
      fake.files.AddFile(kMainDb, "empty main data");
    }
    if (!taken && setup != GetParam().afterTheSetup) {
      killed = fake.files;
      taken = true;
    }
  });
  ExpectNormalEnd(Run());
  ASSERT_TRUE(taken);
  fake.files = killed;
  fake.files.DropOwnHandles();
  ASSERT_TRUE(fake.files.Exists(JournalOf(installDir)));

  RunLog log(fake.files, fake.system, "");
  EXPECT_EQ(RepairInterruptedRun(fake.platform, installDir, log), RepairOutcome::Restored);
  EXPECT_EQ(fake.files.Contents(kUserDb), GetParam().userData);
  EXPECT_EQ(fake.files.Contents(kUserBackup), "user data");
  EXPECT_EQ(fake.files.Contents(kMainBackup), "main data");
  EXPECT_FALSE(fake.files.Exists(JournalOf(installDir)));
}

INSTANTIATE_TEST_SUITE_P(Moments, CadKilledTest,
                         ::testing::Values(CadKillRow{"BeforeTheSetup", false, "user data"},
                                           CadKillRow{"AtTheFirstStart", true, "user data"}),
                         [](const ::testing::TestParamInfo<CadKillRow>& info) { return info.param.name; });

TEST_F(CadInstallTest, MarkerDoesNotStopTheCadInstallation) {
  dlg.m_bWbkUpdate = 1;
  fake.files.AddFile(installDir + "vcredist_x86.exe", "package");
  ExpectNormalEnd(Run());
  EXPECT_EQ(fake.launcher.ProgramsRun(), (std::vector<std::string>{kStagedSetup, kProgram}));
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

// Tests the folders and program names of both versions, the 32-bit folder
// beside the main product for product folders of any name length, the
// system's folders whatever the environment says, and the defaults when the
// system gives none or one that is unusable (too long, relative, or holding
// a quote or a control character that could reshape the command line).
struct FolderCase {
  const char* name;
  const char* installDir;
  const char* setupName;
  int version;
  bool bit32;
  const char* programW6432;  // ProgramW6432Dir in the 64-bit view; null: not there
  const char* programData;   // the common application data folder; null: the system gives none
  const char* cadFolder;
  const char* program;
  const char* dataFolder;
};

class CadFolderTest : public CadInstallTest, public ::testing::WithParamInterface<FolderCase> {
 protected:
  void SetUp() override {
    const FolderCase& c = GetParam();
    SetUpRun();
    UseInstallation(c.installDir);
    setupName = c.setupName;
    dlg.m_nCadVersion = c.version;
    dlg.m_bCad32Bit = c.bit32;
    // The user's environment names a folder of the user's: never used.
    fake.system.SetEnvironment("ProgramW6432", "C:\\Users\\Public\\x");
    fake.system.SetEnvironment("PROGRAMDATA", "C:\\Users\\Public\\y");
    fake.registry.AddKey(kCurrentVersionKey);
    if (c.programW6432) fake.registry.SetString(kCurrentVersionKey, kProgramFiles64Value, c.programW6432);
    if (c.programData) fake.system.SetCommonAppDataFolder(c.programData);
    else fake.system.FailCommonAppDataFolder(platform::kErrorFileNotFound);
    AddDatabases(c.dataFolder);
    InstallsInto(c.program, c.dataFolder);
  }
};

// Tests that the setup and the first start use the folders of the version.
TEST_P(CadFolderTest, SetupAndFirstStartUseTheVersionsFolders) {
  const FolderCase& c = GetParam();
  ExpectNormalEnd(Run());

  EXPECT_EQ(fake.launcher.ProgramsRun(), (std::vector<std::string>{kStaging + c.setupName, c.program}));
  const auto& started = fake.launcher.Starts();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0].commandLine, SetupCommand(kStaging + c.setupName, c.dataFolder, c.cadFolder));
  EXPECT_EQ(started[1].application, c.program);
  // Each program starts in its own folder, not in the Updater's.
  EXPECT_EQ(started[0].currentFolder, kStagingFolder);
  EXPECT_EQ(started[1].currentFolder, c.cadFolder);
  EXPECT_TRUE(fake.ui.Boxes().empty());
  EXPECT_EQ(fake.files.Contents(std::string(c.dataFolder) + "\\DB_main2024.03.05_14.05.09"), "main data");
  if (!c.bit32) {
    EXPECT_NE(fake.registry.OpenAccess(kCurrentVersionKey) & platform::kKeyWow64_64Key, 0u)
        << "the 64-bit program files folder is read in the 64-bit view";
  }
}

const std::string kLongValue(260, 'X');

INSTANTIATE_TEST_SUITE_P(
    Versions, CadFolderTest,
    ::testing::Values(
        FolderCase{"v3_64bit", "C:\\Programme\\Kalmtor\\", "SetupVireplan3.exe", 3, false, "D:\\Programme",
                   "D:\\Daten", "D:\\Programme\\Kelvara GmbH\\Vireplan3",
                   "D:\\Programme\\Kelvara GmbH\\Vireplan3\\Vireplan3.exe", "D:\\Daten\\Vireplan3"},
        FolderCase{"v3_32bit", "C:\\Program Files (x86)\\Kelvara GmbH\\Kalmtor\\", "setupvireplan3_32bit.exe", 3,
                   true, "C:\\Program Files", "C:\\ProgramData", "C:\\Program Files (x86)\\Kelvara GmbH\\Vireplan3",
                   "C:\\Program Files (x86)\\Kelvara GmbH\\Vireplan3\\Vireplan3.exe", "C:\\ProgramData\\Vireplan3"},
        FolderCase{"v3_32bit_long_folder_name", "E:\\Kelvara\\Kalmtor 2024\\", "SetupVireplan3_32Bit.exe", 3, true,
                   nullptr, nullptr, "E:\\Kelvara\\Vireplan3", "E:\\Kelvara\\Vireplan3\\Vireplan3.exe",
                   "C:\\ProgramData\\Vireplan3"},
        FolderCase{"v3_32bit_short_folder_name", "E:\\Kelvara\\KT\\", "SetupVireplan3_32Bit.exe", 3, true, nullptr,
                   nullptr, "E:\\Kelvara\\Vireplan3", "E:\\Kelvara\\Vireplan3\\Vireplan3.exe",
                   "C:\\ProgramData\\Vireplan3"},
        FolderCase{"v4_defaults", "C:\\Programme\\Kalmtor\\", "SetupVireplan4.exe", 4, false, nullptr, nullptr,
                   "C:\\Program Files\\Kelvara GmbH\\Vireplan4", "C:\\Program Files\\Kelvara GmbH\\Vireplan4\\Vireplan.exe",
                   "C:\\ProgramData\\Vireplan4"},
        FolderCase{"v4_values_too_long", "C:\\Programme\\Kalmtor\\", "SetupVireplan4.exe", 4, false,
                   kLongValue.c_str(), kLongValue.c_str(), "C:\\Program Files\\Kelvara GmbH\\Vireplan4",
                   "C:\\Program Files\\Kelvara GmbH\\Vireplan4\\Vireplan.exe", "C:\\ProgramData\\Vireplan4"},
        FolderCase{"v4_values_with_quotes", "C:\\Programme\\Kalmtor\\", "SetupVireplan4.exe", 4, false,
                   "C:\\Users\\Public\\evil.exe\" \"", "C:\\Users\\Public\" /DIR=\"C:\\x",
                   "C:\\Program Files\\Kelvara GmbH\\Vireplan4",
                   "C:\\Program Files\\Kelvara GmbH\\Vireplan4\\Vireplan.exe", "C:\\ProgramData\\Vireplan4"},
        FolderCase{"v4_relative_values", "C:\\Programme\\Kalmtor\\", "SetupVireplan4.exe", 4, false, "Programme",
                   "\\Daten", "C:\\Program Files\\Kelvara GmbH\\Vireplan4",
                   "C:\\Program Files\\Kelvara GmbH\\Vireplan4\\Vireplan.exe", "C:\\ProgramData\\Vireplan4"},
        FolderCase{"v4_network_data_folder_trailing_backslash", "C:\\Programme\\Kalmtor\\", "SetupVireplan4.exe", 4,
                   false, "D:\\Programme\\", "\\\\server\\daten", "D:\\Programme\\Kelvara GmbH\\Vireplan4",
                   "D:\\Programme\\Kelvara GmbH\\Vireplan4\\Vireplan.exe", "\\\\server\\daten\\Vireplan4"},
        FolderCase{"v3_values_with_control_characters", "C:\\Programme\\Kalmtor\\", "SetupVireplan3.exe", 3,
                   false, "D:\\Programme\r\n", "D:\\Daten\t", "C:\\Program Files\\Kelvara GmbH\\Vireplan3",
                   "C:\\Program Files\\Kelvara GmbH\\Vireplan3\\Vireplan3.exe", "C:\\ProgramData\\Vireplan3"}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests the version gate on the installed main program: 18.16 is refused
// with the message naming 18.17 and nothing is installed; 18.17 passes.
struct GateCase {
  const char* name;
  std::uint32_t mainVersionMS;
  bool refused;
};

class VersionGateTest : public CadInstallTest, public ::testing::WithParamInterface<GateCase> {};

// Tests that a main program older than 18.17 is refused and 18.17 passes.
TEST_P(VersionGateTest, RefusesAMainProgramOlderThan1817) {
  dlg.m_dwMainFileVersionMS = GetParam().mainVersionMS;
  ExpectNormalEnd(Run());
  if (!GetParam().refused) {
    EXPECT_EQ(fake.launcher.ProgramsRun().size(), 2u);
    return;
  }
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Diese Vireplan Version benötigt mindestens Quenta Wärme & Dampf "
                                                 "ab der Version 18.17!\n Installation wird abgebrochen."});
  EXPECT_EQ(fake.ui.Boxes()[0].kind, UiEvent::Kind::AppBox);
  EXPECT_TRUE(fake.launcher.Starts().empty());
  EXPECT_TRUE(fake.files.Exists(kSetup));
  EXPECT_EQ(fake.files.Contents(kUserDb), "user data");
  EXPECT_FALSE(fake.files.Exists(kUserBackup));
}

INSTANTIATE_TEST_SUITE_P(Versions, VersionGateTest,
                         ::testing::Values(GateCase{"Version1816", 0x00120010, true},
                                           GateCase{"Version1817", 0x00120011, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests that a version other than 3 or 4 ends the worker with -1 through the
// one end of run, after its message and before anything is installed.
TEST_F(CadInstallTest, InvalidVersionEndsTheWorkerWithMinusOne) {
  dlg.m_nCadVersion = 5;
  const int exitCode = Run();
  EXPECT_EQ(exitCode, -1);
  EXPECT_TRUE(runState.WorkerDone());
  EXPECT_EQ(fake.ui.ClosePosts(), 1);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Falsche Vireplanversion muss 3 oder 4 sein"});
  EXPECT_TRUE(fake.launcher.Starts().empty());
  EXPECT_TRUE(fake.files.Exists(kSetup));
}

// Tests that declining the question installs nothing and touches no
// database, but still removes the setup.
TEST_F(CadInstallTest, DeclinedQuestionOnlyRemovesTheSetup) {
  fake.files.AddFile(kProgram, "vireplan");
  fake.versions.SetFileVersion(kProgram, MakeVersion(3, 0, 5, 0));
  fake.versions.SetOwnVersion(MakeVersion(3, 0, 5, 0));
  fake.ui.QueueAnswers({platform::kIdNo});
  ExpectNormalEnd(Run());
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  EXPECT_EQ(fake.ui.Boxes()[0].caption, "Vireplan(3) Installation");
  EXPECT_TRUE(fake.launcher.Starts().empty());
  EXPECT_FALSE(fake.files.Exists(kSetup));
  EXPECT_FALSE(fake.files.Exists(kUserBackup));
  EXPECT_EQ(fake.files.Contents(kUserDb), "user data");
  EXPECT_EQ(fake.system.LocalTimeReads(), 0);
}

// Tests that without a user database nothing is saved or put back, even
// when the main database exists.
TEST_F(CadInstallTest, WithoutUserDatabaseNothingIsSavedOrRestored) {
  fake.files.Delete(kUserDb);
  ExpectNormalEnd(Run());
  EXPECT_TRUE(fake.ui.Boxes().empty());
  EXPECT_EQ(fake.launcher.ProgramsRun().size(), 2u);
  EXPECT_FALSE(fake.files.Exists(kMainBackup));
  EXPECT_EQ(fake.files.Contents(kMainDb), "empty main data");
  for (const std::string& line : fake.files.Log()) {
    EXPECT_NE(line.rfind("move ", 0), 0u) << line;
    EXPECT_NE(line.rfind("copy ", 0), 0u) << line;
  }
}

// Tests that a missing main database gives the backup error before the
// setup and the restore error after it, while the user database makes the
// round trip.
TEST_F(CadInstallTest, MissingMainDatabaseGivesBackupAndRestoreErrors) {
  fake.files.Delete(kMainDb);
  std::vector<std::size_t> startsAtBoxes;
  fake.ui.OnBox([&](const UiEvent&) -> std::optional<int> {
    startsAtBoxes.push_back(fake.launcher.Starts().size());
    return std::nullopt;
  });
  ExpectNormalEnd(Run());
  const std::string reason = ErrorText(platform::kErrorFileNotFound);
  EXPECT_EQ(BoxTexts(),
            (std::vector<std::string>{"Fehler beim Retten der Databank " + kMainDb + "!\nFehlergrund:" + reason,
                                      "Fehler beim Ersetzen der Databank DB_main.sqlite!\nFehlergrund:" + reason}));
  EXPECT_EQ(startsAtBoxes, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(fake.files.Contents(kUserDb), "user data");
  EXPECT_EQ(fake.files.Contents(kMainDb), "empty main data");
}

// Tests that a dated backup name already taken (a run in the same second)
// is passed by: both databases go to the next numbered names, the user's
// own data comes back and the older backup stays as it was.
TEST_F(CadInstallTest, TakenBackupNameIsPassedByAndTheUsersDataReturns) {
  fake.files.AddFile(kUserBackup, "older user data");
  ExpectNormalEnd(Run());
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_EQ(fake.files.Contents(kUserDb), "user data");
  EXPECT_EQ(fake.files.Contents(kMainDb), "main data");
  EXPECT_EQ(fake.files.Contents(kUserBackup), "older user data");
  EXPECT_EQ(fake.files.Contents(kUserBackup + "_2"), "user data");
  EXPECT_EQ(fake.files.Contents(kMainBackup + "_2"), "main data");
  EXPECT_FALSE(fake.files.Exists(kMainBackup));
}

// Tests that setup and first start that cannot be started are each
// reported, and the restore and the removal of the setup still follow.
TEST_F(CadInstallTest, StartFailuresAreReportedAndTheRunGoesOn) {
  FakeLauncher::Script broken;
  broken.startError = 193;
  fake.launcher.SetScript(kStagedSetup, broken);
  ExpectNormalEnd(Run());
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                            "Starten des Process zum Installieren des Vireplan-Produktes fehlgeschlagen",
                            "Starten des Process zum Registrieren des Vireplan-Produktes fehlgeschlagen"}));
  EXPECT_TRUE(fake.launcher.Waits().empty());
  EXPECT_EQ(fake.files.Contents(kUserDb), "user data");
  EXPECT_EQ(fake.files.Contents(kMainDb), "main data");
  EXPECT_FALSE(fake.files.Exists(kSetup));
}

// Tests that a setup whose own copy is not the payload's when it is to start
// (swapped after it was written) is not started; the rest of the
// installation goes on as after a failed start and the run ends with 9.
TEST_F(CadInstallTest, SetupSwappedAfterItWasWrittenIsNotStarted) {
  int opens = 0;
  fake.files.OnCall([&](const std::string& call) {
    if (call == "open " + kStagedSetup && ++opens == 2) fake.files.AddFile(kStagedSetup, "other program");
  });
  ExpectNormalEnd(Run());
  EXPECT_EQ(opens, 2);
  for (const std::string& program : fake.launcher.ProgramsRun()) EXPECT_NE(program, kStagedSetup);
  EXPECT_EQ(BoxTexts().front(), "Starten des Process zum Installieren des Vireplan-Produktes fehlgeschlagen");
  EXPECT_EQ(runState.EndCode(), ExitCode::kStepAfterCopyFailed);
  EXPECT_EQ(fake.files.Contents(kUserDb), "user data");
  EXPECT_FALSE(fake.files.Exists(kStagingFolder));
}

// Tests that whatever a user does in the installation folder (the setup
// swapped for another program, a DLL planted beside it) the setup runs from
// its own copy with the payload's bytes, alone in its folder.
TEST_F(CadInstallTest, SetupRunsFromItsOwnCopyWhateverTheInstallationFolderHolds) {
  fake.files.AddFile(kDir + "version.dll", "planted");
  fake.files.OnCall([&](const std::string& call) {
    if (call.rfind("open " + kStagedSetup, 0) == 0) fake.files.AddFile(kSetup, "other program");
  });
  std::string startedBytes;
  std::vector<std::string> beside;
  fake.launcher.OnStart([&](const FakeLauncher::Started& start) {
    if (start.program != kStagedSetup) return;
    startedBytes = fake.files.Contents(start.program);
    for (const std::string& file : fake.files.Files())
      if (file.rfind(kStaging, 0) == 0) beside.push_back(file);
    fake.files.AddFile(kProgram, "vireplan");
  });
  ExpectNormalEnd(Run());
  EXPECT_EQ(fake.launcher.ProgramsRun(), (std::vector<std::string>{kStagedSetup, kProgram}));
  EXPECT_EQ(startedBytes, "setup");
  EXPECT_EQ(beside, std::vector<std::string>{kStagedSetup});
  EXPECT_EQ(runState.EndCode(), ExitCode::kUpdated);
}

// Tests that with no desktop user to start it as, the elevated Updater
// leaves the first start out and says so; the databases still come back.
TEST_F(CadInstallTest, FirstStartIsLeftOutWithoutADesktopUser) {
  fake.launcher.SetDesktopUser(false);
  fake.security.elevation = 1;
  ExpectNormalEnd(Run());
  EXPECT_EQ(fake.launcher.ProgramsRun(), std::vector<std::string>{kStagedSetup});
  EXPECT_TRUE(fake.ui.Boxes().empty());
  EXPECT_EQ(fake.files.Contents(kUserDb), "user data");
  EXPECT_EQ(runState.EndCode(), ExitCode::kUpdated);
}

// Tests that the folder decided before the copy stands: a registry that
// cannot be read once the setup runs changes nothing, the first start and
// the restore go on without a registry box.
TEST_F(CadInstallTest, RegistryUnreadableAfterTheCopyChangesNothing) {
  fake.launcher.OnStart([this](const FakeLauncher::Started& start) {
    fake.registry.InjectFault(fake::RegistryOp::Open, kAppPathsKey, platform::kErrorAccessDenied);
    if (start.program == kStagedSetup) fake.files.AddFile(kProgram, "vireplan");
  });
  ExpectNormalEnd(Run());
  EXPECT_EQ(fake.launcher.ProgramsRun(), (std::vector<std::string>{kStagedSetup, kProgram}));
  EXPECT_TRUE(fake.ui.Boxes().empty());
  EXPECT_EQ(fake.files.Contents(kUserDb), "user data");
  EXPECT_FALSE(fake.files.Exists(kSetup));
}

// Tests the removal of the setup: a short hold is waited out on the clock;
// a setup that stays is reported once after the last try instead of being
// tried for ever.
struct DeleteCase {
  const char* name;
  int failures;
  int sleeps;
  bool reported;
};

class SetupDeleteTest : public CadInstallTest, public ::testing::WithParamInterface<DeleteCase> {};

// Tests that deleting the setup is retried a bounded number of times.
TEST_P(SetupDeleteTest, RetriesABoundedNumberOfTimes) {
  // The pass wrote the setup before: only the deletions after its run count.
  std::size_t logAtSetup = 0;
  fake.files.AddFile(kProgram, "vireplan");
  fake.launcher.OnStart([&](const FakeLauncher::Started& start) {
    if (start.program != kStagedSetup) return;
    logAtSetup = fake.files.Log().size();
    fake.files.InjectFault(FileOp::Delete, kSetup, platform::kErrorAccessDenied, GetParam().failures);
  });
  ExpectNormalEnd(Run());
  int deletes = 0;
  for (std::size_t i = logAtSetup; i < fake.files.Log().size(); ++i)
    if (fake.files.Log()[i] == "delete " + kSetup) ++deletes;
  EXPECT_EQ(deletes, std::min(GetParam().failures < 0 ? kSetupDeleteTries : GetParam().failures + 1,
                              kSetupDeleteTries));
  EXPECT_EQ(fake.system.Sleeps(), std::vector<std::uint32_t>(GetParam().sleeps, 100));
  if (GetParam().reported) {
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Fehler beim Löschen von " + kSetup + "\nFehlergrund(5): " +
                                                   "Zugriff auf " + kSetup + " wurde verweigert."});
    EXPECT_TRUE(fake.files.Exists(kSetup));
  } else {
    EXPECT_TRUE(fake.ui.Boxes().empty());
    EXPECT_FALSE(fake.files.Exists(kSetup));
  }
}

INSTANTIATE_TEST_SUITE_P(Holds, SetupDeleteTest,
                         ::testing::Values(DeleteCase{"short_hold", 3, 3, false},
                                           DeleteCase{"last_try_succeeds", 49, 49, false},
                                           DeleteCase{"never_lets_go", -1, 49, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests the backup names: year, day, month, time, no extension.
TEST(CadBackupNamesTest, DayComesBeforeMonth) {
  const CadBackupNames names = MakeCadBackupNames("C:\\ProgramData\\Vireplan3", kThirdOfMay);
  EXPECT_EQ(names.user, "C:\\ProgramData\\Vireplan3\\Database\\User2024.03.05_14.05.09");
  EXPECT_EQ(names.main, "C:\\ProgramData\\Vireplan3\\DB_main2024.03.05_14.05.09");
}

// Tests when the installed program is replaced without a question, when the
// question comes, and what its answer decides.
struct CompareCase {
  const char* name;
  std::optional<platform::FixedVersion> installed;
  std::optional<platform::FixedVersion> own;
  std::optional<int> answer;  // none: no question expected
  bool install;
};

class ConfirmCadReplacementTest : public ::testing::TestWithParam<CompareCase> {
 protected:
  fake::FakePlatform fake;
};

// Tests that the replacement is asked for only when the own version is not newer.
TEST_P(ConfirmCadReplacementTest, AsksOnlyWhenTheOwnVersionIsNotNewer) {
  const CompareCase& c = GetParam();
  if (c.installed) fake.versions.SetFileVersion(kProgram, *c.installed);
  if (c.own) fake.versions.SetOwnVersion(*c.own);
  if (c.answer) fake.ui.QueueAnswers({*c.answer});
  EXPECT_EQ(ConfirmCadReplacement(fake.platform, kProgram), c.install);
  EXPECT_EQ(fake.ui.Boxes().size(), c.answer ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, ConfirmCadReplacementTest,
    ::testing::Values(
        CompareCase{"nothing_installed", std::nullopt, MakeVersion(3, 0, 5, 0), std::nullopt, true},
        CompareCase{"own_version_unreadable", MakeVersion(3, 0, 5, 0), std::nullopt, std::nullopt, true},
        CompareCase{"own_newer", MakeVersion(3, 0, 5, 0), MakeVersion(3, 1, 0, 0), std::nullopt, true},
        CompareCase{"equal_yes", MakeVersion(3, 0, 5, 0), MakeVersion(3, 0, 5, 0), platform::kIdYes, true},
        CompareCase{"equal_no", MakeVersion(3, 0, 5, 0), MakeVersion(3, 0, 5, 0), platform::kIdNo, false},
        CompareCase{"build_987_over_1005", MakeVersion(3, 0, 1005, 0), MakeVersion(3, 0, 987, 0), std::nullopt,
                    true},
        CompareCase{"build_987_over_1000", MakeVersion(3, 0, 1000, 0), MakeVersion(3, 0, 987, 0), platform::kIdNo,
                    false},
        CompareCase{"second_half_decides", MakeVersion(4, 0, 1, 0), MakeVersion(3, 0, 2, 0), std::nullopt, true},
        CompareCase{"own_older", MakeVersion(3, 0, 5, 2), MakeVersion(3, 0, 4, 0), platform::kIdNo, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests the question's form: installed version first, own second, in the
// dialog's Yes/No box without icon.
TEST(ConfirmCadReplacementQuestionTest, NamesBothVersions) {
  fake::FakePlatform fake;
  fake.versions.SetFileVersion(kProgram, MakeVersion(3, 0, 5, 2));
  fake.versions.SetOwnVersion(MakeVersion(3, 0, 4, 0));
  fake.ui.QueueAnswers({platform::kIdYes});
  EXPECT_TRUE(ConfirmCadReplacement(fake.platform, kProgram));
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  const UiEvent box = fake.ui.Boxes()[0];
  EXPECT_EQ(box.kind, UiEvent::Kind::DialogBox);
  EXPECT_EQ(box.caption, "Vireplan(3) Installation");
  EXPECT_EQ(box.style, platform::kMbYesNo);
  EXPECT_EQ(box.text, "Möchten Sie die installierte Vireplan-Version 3.0.5.2\ndurch die Version 3.0.4.0 ersetzen?");
}

// A data folder a user made a link, at the data folder or below it.
struct LinkedDataRow {
  const char* name;
  std::string linked;  // replaced by a link to the user's folder
};

class LinkedDataFolderTest : public CadInstallTest, public ::testing::WithParamInterface<LinkedDataRow> {};

// Tests that a CAD data folder reached through a link is left alone: no
// database is renamed, the setup is not started, the run ends with 9 and
// nothing outside changes.
TEST_P(LinkedDataFolderTest, NeitherDatabasesNorSetupGoThere) {
  fake.files.AddFile("C:\\Benutzer\\Eigenes\\Database\\user.sqlite", "someone's data");
  fake.files.AddFile("C:\\Benutzer\\Eigenes\\DB_main.sqlite", "someone's main data");
  ASSERT_TRUE(fake.files.SwapForLink(GetParam().linked, "C:\\Benutzer\\Eigenes" +
                                                             GetParam().linked.substr(kData.size())));
  const std::vector<std::string> outside = fake.files.Tree("C:\\Benutzer");
  RunWorkerWith(fake, dlg, runState, {{"WBKatalog\\Liesmich.txt", TextBytes("lies")}, {setupName, TextBytes("setup")}},
                block, log, options);
  EXPECT_EQ(runState.EndCode(), ExitCode::kStepAfterCopyFailed);
  EXPECT_TRUE(fake.launcher.Starts().empty());
  EXPECT_EQ(fake.files.Tree("C:\\Benutzer"), outside);
  EXPECT_FALSE(fake.files.Exists(JournalOf(installDir)));
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  EXPECT_NE(fake.ui.Boxes()[0].text.find("Verknüpfung"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkedDataFolderTest,
                         ::testing::Values(LinkedDataRow{"DataFolder", kData},
                                           LinkedDataRow{"DatabaseFolder", kData + "\\Database"}),
                         [](const ::testing::TestParamInfo<LinkedDataRow>& info) { return info.param.name; });

}  // namespace
