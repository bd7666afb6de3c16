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
// knows, 8 and 1642 among them, that the log's words come from it, and that
// a number outside it is no code of ours.
TEST(ExitCodeTableTest, HoldsEveryCodeOfTheUpdater) {
  for (const ExitCode code : kExitCodes) {
    const UpdaterExitCode* row = FindUpdaterExitCode(static_cast<std::uint32_t>(ProcessExitCode(code)));
    ASSERT_NE(row, nullptr) << ProcessExitCode(code);
    EXPECT_STREQ(ExitCodeText(code), row->ended);
    EXPECT_TRUE(IsExitCode(static_cast<std::uint32_t>(ProcessExitCode(code))));
  }
  EXPECT_TRUE(IsExitCode(8));
  EXPECT_TRUE(IsExitCode(1642));
  EXPECT_FALSE(IsExitCode(0xC0000005u));
  EXPECT_FALSE(IsExitCode(10));
}

// Tests the one place a worker's run becomes a code: what happened, in the
// order of precedence, and the detection value that could not be written.
struct OutcomeCase {
  const char* name;
  WorkerOutcome outcome;
  DetectionWrite detection;
  ExitCode code;
};

class ExitCodeForTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ExitCodeForTest, FollowsFromWhatHappened) {
  EXPECT_EQ(ExitCodeFor(GetParam().outcome, GetParam().detection), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, ExitCodeForTest,
    ::testing::Values(
        OutcomeCase{"Installed", {}, DetectionWrite::Written, ExitCode::kUpdated},
        OutcomeCase{"RestartPending", {.afterCopy = AfterCopyOutcome::RestartPending}, DetectionWrite::Written,
                    ExitCode::kRestartRequired},
        OutcomeCase{"RestartPendingValueFailed", {.afterCopy = AfterCopyOutcome::RestartPending},
                    DetectionWrite::Failed, ExitCode::kStepAfterCopyFailed},
        OutcomeCase{"ValueFailed", {}, DetectionWrite::Failed, ExitCode::kStepAfterCopyFailed},
        OutcomeCase{"StepFailed", {.afterCopy = AfterCopyOutcome::StepFailed}, DetectionWrite::NotDue,
                    ExitCode::kStepAfterCopyFailed},
        OutcomeCase{"PassedOverBeatsTheSteps", {.passedOver = 2, .afterCopy = AfterCopyOutcome::RestartPending},
                    DetectionWrite::NotDue, ExitCode::kEntriesSkipped},
        OutcomeCase{"FailedBeforeAnyChange", {.failed = true}, DetectionWrite::NotDue, ExitCode::kRefused},
        OutcomeCase{"FailedWhileChanging", {.failed = true, .changing = true, .passedOver = 1},
                    DetectionWrite::NotDue, ExitCode::kIncomplete},
        OutcomeCase{"UndoIncompleteBeatsTheFailure", {.undoIncomplete = true, .failed = true, .changing = true},
                    DetectionWrite::NotDue, ExitCode::kUndoIncomplete},
        OutcomeCase{"ProgramsRunningFirst", {.programsRunning = true, .failed = true}, DetectionWrite::NotDue,
                    ExitCode::kProgramsRunning}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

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

// Tests that the command line's problems follow the start lines.
TEST_F(DeploymentTest, CommandLineProblemsAreLogged) {
  RunOptions options;
  options.problems = {"unbekannter Schalter: /LGO=x.log"};
  RunLog log(fake.files, fake.system, std::string());
  StartRunLog(log, fake.platform, options);
  log.Close();
  const std::vector<std::string> events = Events(kUserLog);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[4], "Befehlszeile: unbekannter Schalter: /LGO=x.log");
}

// Tests the help in the log of a silent run: every line of the box, none
// empty, tabs as blanks.
TEST_F(DeploymentTest, HelpGoesIntoTheLogLineByLine) {
  RunLog log(fake.files, fake.system, kUserLog);
  LogHelpText(log);
  log.Close();
  const std::vector<std::string> events = Events(kUserLog);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), "Hilfe: QuentaUpdate.exe [/S] [/LOG=Pfad] [/WAIT=Sekunden] [/CADREPLACE]");
  EXPECT_EQ(events.back(), "Hilfe: 3010 aktualisiert, Neustart erforderlich");
  for (const std::string& line : events) EXPECT_EQ(line.find('\t'), std::string::npos) << line;
}

// Tests the detection value: each kind of update writes its own pair, after
// an installed update only (a pending restart included), and leaves the
// others' values alone; a value that cannot be written makes the run 9.
struct DetectionCase {
  const char* name;
  UpdateKind kind;
  WorkerOutcome outcome;
  bool valueFails;
  ExitCode code;
  const char* written;  // the version value written, null for none
};

class DetectionTest : public DeploymentTest, public ::testing::WithParamInterface<DetectionCase> {};

// Tests that exactly the kind's value is there afterwards.
TEST_P(DetectionTest, WritesTheKindsOwnValueWhenInstalled) {
  const DetectionCase& c = GetParam();
  fake.registry.SetString(kDetectionKey, "Version", "18.17.2.4");
  if (c.valueFails) fake.registry.InjectFault(fake::RegistryOp::SetValue, kDetectionKey, platform::kErrorAccessDenied);
  runState.BeginCopy();
  runState.FinishWorker(c.outcome);
  RunLog log(fake.files, fake.system, kUserLog);
  EXPECT_EQ(FinalExitCode(runState, fake.platform, log, c.kind), c.code);
  log.Close();
  for (const char* name : {"Version", "VireplanVersion", "CatalogueVersion"}) {
    const auto* value = fake.registry.ValueOf(kDetectionKey, name);
    if (c.written && std::string(name) == c.written) {
      ASSERT_NE(value, nullptr) << name;
      EXPECT_EQ(value->data, std::string("18.17.2.5", 10)) << name;
    } else if (std::string(name) == "Version") {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(value->data, std::string("18.17.2.4", 10)) << "the full update's value was overwritten";
    } else {
      EXPECT_EQ(value, nullptr) << name;
    }
  }
  if (c.written) {
    const auto* date = fake.registry.ValueOf(kDetectionKey, DetectionNamesOf(c.kind).date);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->data, std::string("2024-05-03", 11));
  }
  const bool restartLogged = fake.files.Contents(kUserLog).find("Neustart ausstehend") != std::string::npos;
  EXPECT_EQ(restartLogged, c.outcome.afterCopy == AfterCopyOutcome::RestartPending && c.outcome.Installed());
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DetectionTest,
    ::testing::Values(
        DetectionCase{"Full", UpdateKind::Full, {}, false, ExitCode::kUpdated, "Version"},
        DetectionCase{"FullRestartPending", UpdateKind::Full, {.afterCopy = AfterCopyOutcome::RestartPending}, false,
                      ExitCode::kRestartRequired, "Version"},
        DetectionCase{"Vireplan3", UpdateKind::Cad3, {}, false, ExitCode::kUpdated, "VireplanVersion"},
        DetectionCase{"Vireplan4", UpdateKind::Cad4, {}, false, ExitCode::kUpdated, "VireplanVersion"},
        DetectionCase{"Catalogue", UpdateKind::Catalogue, {}, false, ExitCode::kUpdated, "CatalogueVersion"},
        DetectionCase{"StepFailed", UpdateKind::Full, {.afterCopy = AfterCopyOutcome::StepFailed}, false,
                      ExitCode::kStepAfterCopyFailed, nullptr},
        DetectionCase{"VireplanSetupFailed", UpdateKind::Cad4, {.afterCopy = AfterCopyOutcome::StepFailed}, false,
                      ExitCode::kStepAfterCopyFailed, nullptr},
        DetectionCase{"EntriesSkipped", UpdateKind::Full, {.passedOver = 1}, false, ExitCode::kEntriesSkipped,
                      nullptr},
        DetectionCase{"Undone", UpdateKind::Full, {.failed = true, .changing = true}, false, ExitCode::kIncomplete,
                      nullptr},
        DetectionCase{"ValueCannotBeWritten", UpdateKind::Full, {}, true, ExitCode::kStepAfterCopyFailed, nullptr},
        DetectionCase{"RestartPendingValueCannotBeWritten", UpdateKind::Full,
                      {.afterCopy = AfterCopyOutcome::RestartPending}, true, ExitCode::kStepAfterCopyFailed, nullptr}),
    [](const ::testing::TestParamInfo<DetectionCase>& info) { return std::string(info.param.name); });

// Tests that only a worker's run writes the value: a start-up ending, the
// restarted instance's success included, keeps its code and writes nothing;
// an own version that cannot be read is no success.
TEST_F(DeploymentTest, DetectionValueOnlyAfterTheWorkersRun) {
  RunLog log(fake.files, fake.system, kUserLog);
  RunState restarted;
  restarted.EndStartup(ExitCode::kUpdated);
  EXPECT_EQ(FinalExitCode(restarted, fake.platform, log, UpdateKind::Full), ExitCode::kUpdated);
  RunState notInstalled;
  notInstalled.EndStartup(ExitCode::kNoInstallation);
  EXPECT_EQ(FinalExitCode(notInstalled, fake.platform, log, UpdateKind::Full), ExitCode::kNoInstallation);
  EXPECT_EQ(fake.registry.ValueOf(kDetectionKey, "Version"), nullptr);
  fake.versions.ForgetOwnVersion();
  runState.FinishWorker(WorkerOutcome{});
  EXPECT_EQ(FinalExitCode(runState, fake.platform, log, UpdateKind::Full), ExitCode::kStepAfterCopyFailed);
  EXPECT_EQ(fake.registry.ValueOf(kDetectionKey, "Version"), nullptr);
}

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

// Tests that the restart under typed credentials passes this run's switches
// on, each quoted, and leaves out the help and anything not understood.
TEST_F(DeploymentTest, RestartKeepsTheSwitches) {
  fake.system.SetCommandLine("\"" + kOwnPath + "\" /LOG=\"C:\\Mein Log\\x.log\" /WAIT=0030 CHECKADMIN");
  fake.launcher.SetScript(kOwnPath, {platform::kErrorSuccess, {0}});
  fake.ui.QueueLogins({{platform::kIdOk, "Administrator", "GeHeim"}});
  fake.security.restartedProcess = [&] { return fake.launcher.Adopt(kOwnPath); };
  EXPECT_FALSE(RunAdminGate(fake.platform, runState, nullptr));
  ASSERT_EQ(fake.security.Logons().size(), 1u);
  EXPECT_EQ(fake.security.Logons()[0].commandLine,
            u"\"C:\\Quenta\\QuentaUpdate.exe\" \"/LOG=C:\\Mein Log\\x.log\" \"/WAIT=0030\" \"CHECKADMIN\"");
}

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
