// Tests of what the people who deploy the Updater rely on: the help box, the
// log's place, one Updater at a time, the restart's exit code and the
// detection value.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/AdminGate.h"
#include "app/DetectionValue.h"
#include "app/HelpText.h"
#include "app/RunRecord.h"
#include "core/Globals.h"
#include "payload/UpdatePlan.h"
#include "platform/fake/FakePlatform.h"

namespace {

const std::string kOwnPath = "C:\\Quenta\\QuentaUpdate.exe";
const std::string kAdminLog = "C:\\Windows\\Logs\\QuentaUpdate\\QuentaUpdate.log";
const std::string kUserLog = "C:\\Temp\\QuentaUpdate.log";
// The lock as the fake system keeps it: the mutex in the private namespace.
const std::string kAdminMutex = std::string(kSingleUpdaterNamespace) + "\\" + kSingleUpdaterMutexName;

// Tests that the help box names every switch the packer's plan lists and
// every exit code of the one table.
TEST(HelpTextTest, NamesEverySwitchAndEveryExitCode) {
  const std::string help = HelpText();
  for (const UpdaterSwitch& option : kUpdaterSwitches) {
    const std::string example = option.example;
    const std::string name = example.substr(0, example.find('=') + (example.find('=') == std::string::npos ? 0 : 1));
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  for (const UpdaterExitCode& exit : kUpdaterExitCodes)
    EXPECT_NE(help.find("\n" + std::to_string(exit.code) + "\t"), std::string::npos) << exit.code;
}

// Tests that the one table holds every code the Updater's own enumeration
// knows, and nothing the enumeration would call unknown among the codes
// this branch owns.
TEST(ExitCodeTableTest, HoldsEveryCodeOfTheUpdater) {
  for (const ExitCode code : {ExitCode::kUpdated, ExitCode::kRefused, ExitCode::kIncomplete,
                              ExitCode::kEntriesSkipped, ExitCode::kProgramsRunning, ExitCode::kNoAdminRights,
                              ExitCode::kWindowsTooOld, ExitCode::kCancelled, ExitCode::kStepAfterCopyFailed,
                              ExitCode::kNoInstallation, ExitCode::kAlreadyRunning, ExitCode::kBadCommandLine,
                              ExitCode::kRestartRequired}) {
    bool found = false;
    for (const UpdaterExitCode& exit : kUpdaterExitCodes) found = found || exit.code == ProcessExitCode(code);
    EXPECT_TRUE(found) << ProcessExitCode(code);
    EXPECT_TRUE(IsExitCode(static_cast<std::uint32_t>(ProcessExitCode(code))));
  }
  EXPECT_FALSE(IsExitCode(0xC0000005u));
  EXPECT_FALSE(IsExitCode(10));
}

class DeploymentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartupGlobals();
    fake.files.AddDirectory("C:\\Temp");
    fake.system.SetEnvironment("TEMP", "C:\\Temp");
    fake.versions.SetOwnVersion(fake::MakeVersion(18, 17, 2, 5));
  }
  void TearDown() override { ResetStartupGlobals(); }

  // The log's events without their time stamps.
  std::vector<std::string> Events(const std::string& path) const {
    std::vector<std::string> events;
    std::istringstream lines(fake.files.Contents(path));
    for (std::string line; std::getline(lines, line);) events.push_back(line.substr(24, line.size() - 25));
    return events;
  }

  fake::FakePlatform fake;
  RunState runState;
};

// Tests where the log goes: /LOG when it can be used, else the default
// place (an elevated run's in a folder made for administrators only), with
// the reason in the line after the start.
struct LogPlaceCase {
  const char* name;
  std::string logSwitch;
  bool elevated;
  std::function<void(fake::FakePlatform&)> arrange;
  std::string logPath;  // where the lines went
  std::string note;     // the line after the start lines, empty for none
};

class LogPlaceTest : public DeploymentTest, public ::testing::WithParamInterface<LogPlaceCase> {};

// Tests that the log lands where the table says and says why.
TEST_P(LogPlaceTest, GoesWhereItMayAndSaysWhy) {
  const LogPlaceCase& c = GetParam();
  fake.security.elevation = c.elevated ? 1 : 0;
  c.arrange(fake);
  RunOptions options;
  options.logPath = c.logSwitch;
  RunLog log(fake.files, fake.system, std::string());
  StartRunLog(log, fake.platform, options);
  log.Close();
  const std::vector<std::string> events = Events(c.logPath);
  ASSERT_GE(events.size(), 4u) << c.logPath;
  EXPECT_EQ(events[0].rfind("Start: QuentaUpdate 18.17.2.5", 0), 0u);
  EXPECT_EQ(events.size() > 4 ? events[4] : std::string(), c.note);
}

void Nothing(fake::FakePlatform&) {}

INSTANTIATE_TEST_SUITE_P(
    Places, LogPlaceTest,
    ::testing::Values(
        LogPlaceCase{"UserDefault", "", false, Nothing, kUserLog, ""},
        LogPlaceCase{"ElevatedDefault", "", true,
                     [](fake::FakePlatform& f) { f.files.AddFile(kUserLog, "C:\\Windows\\Temp is no place\r\n"); },
                     kAdminLog, ""},
        LogPlaceCase{"UsableSwitch", "C:\\Temp\\eigen.log", true, Nothing, "C:\\Temp\\eigen.log", ""},
        LogPlaceCase{"ForeignFile", "C:\\Temp\\daten.txt", true,
                     [](fake::FakePlatform& f) { f.files.AddFile("C:\\Temp\\daten.txt", "Daten\r\n"); }, kAdminLog,
                     "/LOG=C:\\Temp\\daten.txt nicht verwendbar: eine bestehende Datei, die kein Protokoll des "
                     "Updaters ist; Protokoll stattdessen in " + kAdminLog},
        LogPlaceCase{"BatchFile", "C:\\Temp\\start.bat", false, Nothing, kUserLog,
                     "/LOG=C:\\Temp\\start.bat nicht verwendbar: der Name endet nicht auf .log oder .txt; Protokoll "
                     "stattdessen in " + kUserLog},
        // A folder of the path linked to the system folder: nothing is made
        // there, the default place takes the log.
        LogPlaceCase{"LinkedFolder", "C:\\Temp\\Verlinkt\\x.log", true,
                     [](fake::FakePlatform& f) {
                       f.files.AddDirectory("C:\\Temp\\Verlinkt");
                       f.files.MakeReparsePoint("C:\\Temp\\Verlinkt");
                     },
                     kAdminLog,
                     "/LOG=C:\\Temp\\Verlinkt\\x.log nicht verwendbar: der Ordner C:\\Temp\\Verlinkt ist eine "
                     "Verkn\xC3\xBCpfung (Analysepunkt); Protokoll stattdessen in " + kAdminLog},
        LogPlaceCase{"MissingFolder", "C:\\Fehlt\\x.log", false, Nothing, kUserLog,
                     "/LOG=C:\\Fehlt\\x.log nicht verwendbar: der Ordner fehlt; Protokoll stattdessen in " +
                         kUserLog}),
    [](const ::testing::TestParamInfo<LogPlaceCase>& info) { return std::string(info.param.name); });

// Tests that the elevated default folder is made with its own security
// descriptor, and that without it there is no default log at all rather
// than one in a folder users can write.
TEST_F(DeploymentTest, ElevatedDefaultFolderIsMadeForAdministratorsOnly) {
  EXPECT_EQ(DefaultLogPath(fake.platform, true), kAdminLog);
  EXPECT_EQ(fake.security.adminOnlyFolders, std::vector<std::string>{"C:\\Windows\\Logs\\QuentaUpdate"});
  fake.security.adminOnlyFolderError = platform::kErrorAccessDenied;
  EXPECT_EQ(DefaultLogPath(fake.platform, true), "");
  fake.security.adminOnlyFolderError = platform::kErrorAlreadyExists;
  EXPECT_EQ(DefaultLogPath(fake.platform, true), kAdminLog);
}

// Tests that the command line's problems follow the start lines, marked as
// passed over in an interactive run.
TEST_F(DeploymentTest, CommandLineProblemsAreLogged) {
  RunOptions options;
  options.problems = {"unbekannter Schalter: /LGO=x.log"};
  RunLog log(fake.files, fake.system, std::string());
  StartRunLog(log, fake.platform, options);
  log.Close();
  const std::vector<std::string> events = Events(kUserLog);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[4], "Befehlszeile: unbekannter Schalter: /LGO=x.log (\xC3\xBC""bergangen)");
}

// Tests the detection value: written with the own version and the date
// after a worker's success only, and a value that cannot be written turns
// the success into exit code 9.
struct DetectionCase {
  const char* name;
  std::function<void(RunState&, fake::FakePlatform&)> arrange;
  ExitCode code;
  bool written;
};

class DetectionTest : public DeploymentTest, public ::testing::WithParamInterface<DetectionCase> {};

// Tests that the value is there exactly after a success.
TEST_P(DetectionTest, WrittenAfterSuccessOnly) {
  GetParam().arrange(runState, fake);
  RunLog log(fake.files, fake.system, kUserLog);
  EXPECT_EQ(FinalExitCode(runState, fake.platform, log), GetParam().code);
  const auto* version = fake.registry.ValueOf(kDetectionKey, "Version");
  const auto* date = fake.registry.ValueOf(kDetectionKey, "Date");
  EXPECT_EQ(version != nullptr, GetParam().written);
  if (GetParam().written) {
    EXPECT_EQ(version->data, std::string("18.17.2.5", 10));
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->data, std::string("2024-05-03", 11));
  }
}

void WorkerEnds(RunState& run, ExitCode code) {
  run.BeginCopy();
  run.FinishWorker(code);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, DetectionTest,
    ::testing::Values(
        DetectionCase{"Updated", [](RunState& r, fake::FakePlatform&) { WorkerEnds(r, ExitCode::kUpdated); },
                      ExitCode::kUpdated, true},
        DetectionCase{"StepAfterCopyFailed",
                      [](RunState& r, fake::FakePlatform&) { WorkerEnds(r, ExitCode::kStepAfterCopyFailed); },
                      ExitCode::kStepAfterCopyFailed, false},
        DetectionCase{"RestartRequired",
                      [](RunState& r, fake::FakePlatform&) { WorkerEnds(r, ExitCode::kRestartRequired); },
                      ExitCode::kRestartRequired, false},
        DetectionCase{"EntriesSkipped",
                      [](RunState& r, fake::FakePlatform&) { WorkerEnds(r, ExitCode::kEntriesSkipped); },
                      ExitCode::kEntriesSkipped, false},
        DetectionCase{"RestartedInstanceUpdated",
                      [](RunState& r, fake::FakePlatform&) { r.EndStartup(ExitCode::kUpdated); }, ExitCode::kUpdated,
                      false},
        DetectionCase{"NoInstallation",
                      [](RunState& r, fake::FakePlatform&) { r.EndStartup(ExitCode::kNoInstallation); },
                      ExitCode::kNoInstallation, false},
        DetectionCase{"ValueCannotBeWritten",
                      [](RunState& r, fake::FakePlatform& f) {
                        WorkerEnds(r, ExitCode::kUpdated);
                        f.registry.InjectFault(fake::RegistryOp::SetValue, kDetectionKey, platform::kErrorAccessDenied);
                      },
                      ExitCode::kStepAfterCopyFailed, false},
        DetectionCase{"OwnVersionUnreadable",
                      [](RunState& r, fake::FakePlatform& f) {
                        WorkerEnds(r, ExitCode::kUpdated);
                        f.versions.ForgetOwnVersion();
                      },
                      ExitCode::kStepAfterCopyFailed, false}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return std::string(info.param.name); });

// Tests the restart under typed credentials: the mutex is let go before the
// new instance starts (it must be able to take it), and this run waits for
// it and ends with its code.
struct RestartCase {
  const char* name;
  std::uint32_t restartedCode;
  ExitCode code;
};

class RestartTest : public DeploymentTest, public ::testing::WithParamInterface<RestartCase> {};

// Tests that the first instance ends with the second's exit code.
TEST_P(RestartTest, EndsWithTheRestartedInstancesCode) {
  fake.launcher.SetScript(kOwnPath, {platform::kErrorSuccess, {GetParam().restartedCode}});
  fake.ui.QueueLogins({{platform::kIdOk, "Administrator", "GeHeim"}});
  SingleUpdater single(fake.platform);
  ASSERT_TRUE(single.Take());
  bool heldAtRestart = true;
  fake.security.restartedProcess = [&] {
    heldAtRestart = fake.system.MutexHeld(kAdminMutex);
    return fake.launcher.Adopt(kOwnPath);
  };
  EXPECT_FALSE(RunAdminGate(fake.platform, runState, &single));
  EXPECT_FALSE(heldAtRestart);
  EXPECT_EQ(runState.EndCode(), GetParam().code);
  EXPECT_EQ(fake.launcher.Waits().size(), 1u);
  EXPECT_EQ(fake.launcher.OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, RestartTest,
                         ::testing::Values(RestartCase{"Updated", 0, ExitCode::kUpdated},
                                           RestartCase{"ProgramsRunning", 4, ExitCode::kProgramsRunning},
                                           RestartCase{"RestartRequired", 3010, ExitCode::kRestartRequired},
                                           RestartCase{"Crashed", 0xC0000005u, ExitCode::kRefused}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// Tests that a restart that fails takes the mutex back, and that a run
// whose mutex another Updater took meanwhile ends with 1618 and asks no more.
TEST_F(DeploymentTest, FailedRestartTakesTheMutexBackOrEnds) {
  fake.security.logonFailures = {1326, 1326};
  fake.ui.QueueLogins({{platform::kIdOk, "Administrator", "falsch"}, {platform::kIdOk, "Administrator", "falsch"}});
  SingleUpdater single(fake.platform);
  ASSERT_TRUE(single.Take());
  int logons = 0;
  fake.ui.OnBox([&](const fake::UiEvent&) -> std::optional<int> {
    // While the second failed logon is shown another Updater takes the free mutex.
    if (++logons == 2) fake.system.HoldMutexElsewhere(kAdminMutex);
    return std::nullopt;
  });
  EXPECT_FALSE(RunAdminGate(fake.platform, runState, &single));
  EXPECT_EQ(fake.security.Logons().size(), 2u);
  EXPECT_EQ(runState.EndCode(), ExitCode::kAlreadyRunning);
}

// Tests that one Updater holds the lock until it lets it go, and that a lock
// that cannot be asked for counts as another Updater's.
TEST_F(DeploymentTest, OneUpdaterAtATime) {
  SingleUpdater first(fake.platform);
  SingleUpdater second(fake.platform);
  EXPECT_TRUE(first.Take());
  EXPECT_FALSE(second.Take());
  EXPECT_EQ(second.Error(), platform::kErrorSuccess);
  first.Release();
  EXPECT_TRUE(second.Take());
  // An administrator's run the namespace fails for is not let in.
  SingleUpdater third(fake.platform);
  fake.security.elevation = 1;
  fake.system.FailAdminMutex(platform::kErrorInvalidHandle);
  EXPECT_FALSE(third.Take());
  EXPECT_EQ(third.Error(), platform::kErrorInvalidHandle);
}

// Which lock a run takes, and that a user who took the public name first
// neither keeps an Updater out nor lets a second one in beside it.
struct LockCase {
  const char* name;
  platform::Error namespaceError;  // what the private namespace answers
  bool adminFolder;                // the administrators' folder can be had
  const char* lockName;
  bool squatterBlocks;  // a run that can only use the public name
};

class SingleUpdaterTest : public DeploymentTest, public ::testing::WithParamInterface<LockCase> {};

// Tests each lock with the public name taken by a user first.
TEST_P(SingleUpdaterTest, PublicNameTakenFirst) {
  const LockCase& c = GetParam();
  fake.system.FailAdminMutex(c.namespaceError);
  if (!c.adminFolder) fake.security.adminOnlyFolderError = platform::kErrorAccessDenied;
  fake.system.HoldMutexElsewhere(kSingleUpdaterMutex);

  SingleUpdater first(fake.platform);
  EXPECT_EQ(first.Take(), !c.squatterBlocks);
  EXPECT_EQ(first.LockName(), c.lockName);
  if (c.squatterBlocks) return;
  // Not fooled either: a second Updater still finds the lock held.
  SingleUpdater second(fake.platform);
  EXPECT_FALSE(second.Take());
  EXPECT_EQ(second.Error(), platform::kErrorSuccess);
  first.Release();
  EXPECT_TRUE(second.Take());
  second.Release();
  // Nothing of the lock is left for a user to hold on to.
  EXPECT_FALSE(fake.files.Exists("C:\\Windows\\Logs\\QuentaUpdate\\QuentaUpdate.lock"));
  EXPECT_FALSE(fake.system.MutexHeld(kAdminMutex));
}

INSTANTIATE_TEST_SUITE_P(
    Locks, SingleUpdaterTest,
    ::testing::Values(
        LockCase{"PrivateNamespace", platform::kErrorSuccess, true, "privater Namensraum QuentaUpdate\\Kalmtor", false},
        LockCase{"NoNamespaceCallsLockFile", platform::kErrorProcNotFound, true,
                 "Sperrdatei C:\\Windows\\Logs\\QuentaUpdate\\QuentaUpdate.lock", false},
        LockCase{"NoNamespaceCallsNoAdminFolder", platform::kErrorProcNotFound, false,
                 "Global-Mutex Global\\QuentaUpdate.Kalmtor", true},
        LockCase{"NotAnAdministrator", platform::kErrorAccessDenied, true, "Global-Mutex Global\\QuentaUpdate.Kalmtor",
                 true},
        LockCase{"NamespaceRefusesAUserRun", platform::kErrorInvalidHandle, true,
                 "Global-Mutex Global\\QuentaUpdate.Kalmtor", true}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

}  // namespace
