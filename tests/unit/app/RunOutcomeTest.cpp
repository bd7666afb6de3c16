// Tests of whole runs, start-up and worker together, through the seam a run
// uses (RunPlatform): what a silent run answers to each question, the exit
// code of each way a run ends in both modes, and what the log holds.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/DetectionValue.h"
#include "app/RunRecord.h"
#include "app/StartupSequence.h"
#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/RunLog.h"
#include "core/RunPlatform.h"
#include "core/RunState.h"
#include "install/WorkerRun.h"
#include "payload/ContainerBytes.h"
#include "payload/UpdatePlan.h"
#include "platform/fake/FakePlatform.h"

namespace {

using fake::FileOp;
using fake::UiEvent;

using installed::kDir;
const std::string kLogPath = "C:\\Temp\\QuentaUpdate.log";
// The payload's file below bin that is not one of the two executables.
const std::string kLibrary = kDir + "bin\\Kernel.dll";
const std::string kTemplate = kDir + "Vorlagen\\Brief.dot";

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The fixture is public: the rows of the tables below arrange it.
class RunOutcomeTest : public ::testing::Test {
 public:
  void SetUp() override {
    ResetStartupGlobals();
    InstallProduct(fake, kDir, false);
    fake.files.AddFile(kLibrary, "old kernel");
    fake.files.AddFile(kTemplate, "old brief");
    fake.files.AddDirectory("C:\\Temp");
    fake.security.elevation = 1;
    fake.versions.SetOwnVersion(fake::MakeVersion(18, 17, 2, 5));
    // A run that never ends is a failure, not a hang.
    fake.system.OnSleep([this](std::uint64_t now) {
      if (sleepHook) sleepHook(now);
      if (now > 3'600'000) throw std::runtime_error("the run did not end");
    });
  }
  void TearDown() override { ResetStartupGlobals(); }

  // Runs the start-up and, when it starts the worker, the worker, through
  // the decorated seam, then writes the log's last line; returns the exit
  // code the process would end with.
  ExitCode Run() {
    block = MakeContainer(entries);
    OpenedPayload payload;
    payload.packed = true;
    payload.refusal = refusal;
    std::string reason;
    EXPECT_TRUE(PayloadContainer::Open(block.data(), block.size(), payload.container, reason)) << reason;
    RunPlatform seam(fake.platform, log, options, runState);
    LogRunStart(log, seam.platform, options);
    RunStartupSequence(dlg, seam.platform, payload, runState, log, [&] {
      if (beforeWorker) beforeWorker();
      RunWorker(dlg, options, runState, seam.platform, payload, log);
      return true;
    });
    const ExitCode code = FinalExitCode(runState, seam.platform, log, PlanUpdate(payload.container).kind);
    LogRunEnd(log, runState, code, 1234);
    log.Close();
    return code;
  }

  // The log's events: each line without its time stamp.
  std::vector<std::string> LogEvents() const {
    std::vector<std::string> events;
    std::istringstream lines(fake.files.Contents(kLogPath));
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.substr(0, 24), "2024-05-03 14:05:09.000 ");
      EXPECT_EQ(line.back(), '\r');
      events.push_back(line.substr(24, line.size() - 25));
    }
    return events;
  }

  // Each of `expected` (code page 1252) begins a line of the log, in this order.
  void ExpectLogInOrder(const std::vector<std::string>& expected) const {
    const std::vector<std::string> events = LogEvents();
    std::size_t next = 0;
    for (const std::string& want : expected) {
      const std::string utf8 = Utf8FromCp1252(want);
      while (next < events.size() && events[next].rfind(utf8, 0) != 0) ++next;
      ASSERT_LT(next, events.size()) << "no line, in order, that begins with: " << utf8;
      ++next;
    }
  }

  // Nothing was shown: no box, no login dialog, no warning.
  void ExpectNothingShown() const {
    EXPECT_TRUE(fake.ui.Boxes().empty());
    EXPECT_TRUE(fake.ui.EventsOf({UiEvent::Kind::AdminLogin, UiEvent::Kind::NetworkWarning}).empty());
  }

  void HoldWithoutSharing(const std::string& path) {
    fake.files.HoldOpen(path, platform::kGenericRead | platform::kGenericWrite, 0);
  }

  fake::FakePlatform fake;
  RunLog log{fake.files, fake.system, kLogPath};
  RunState runState;
  UpdateDialogState dlg;
  RunOptions options;
  std::vector<TestEntry> entries = {{"Vorlagen\\Brief.dot", Text("neuer brief")},
                                    {"bin\\Kalmtor.exe", Text("neu")},
                                    {"bin\\Kernel.dll", Text("new kernel")},
                                    {"vcredist_x86.exe", Text("runtime")},
                                    {"Hilfe\\a.html", Text("hilfe")}};
  std::string refusal;
  std::function<void(std::uint64_t)> sleepHook;
  std::vector<std::uint8_t> block;
  // Runs between the start-up and the worker.
  std::function<void()> beforeWorker;
};

// A CAD payload over an installed Vireplan of the Updater's own version, so
// the replacement question is asked.
void InstalledVireplanOfTheSameVersion(RunOutcomeTest& t) {
  t.entries = {{"SetupVireplan4.exe", Text("setup")}};
  t.fake.versions.SetFileVersion(kDir + "bin\\Kalmtor.exe", fake::MakeVersion(18, 17, 0, 0));
  const std::string installed = "C:\\Program Files\\Kelvara GmbH\\Vireplan4\\Vireplan.Exe";
  t.fake.files.AddFile(installed, "vireplan");
  t.fake.versions.SetFileVersion(installed, fake::MakeVersion(4, 0, 2, 0));
  t.fake.versions.SetOwnVersion(fake::MakeVersion(4, 0, 2, 0));
}

// Tests the answer a silent run gives to each question of an interactive
// run, by the purpose of the question, with the exit code it leads to and the
// log lines that say so; nothing is ever shown.
struct SilentCase {
  const char* name;
  std::function<void(RunOutcomeTest&)> arrange;
  ExitCode code;
  std::vector<std::string> logLines;  // each begins a line of the log, in this order
};

class SilentAnswerTest : public RunOutcomeTest, public ::testing::WithParamInterface<SilentCase> {};

// Tests that a silent run answers the question, logs it and ends with its exit code.
TEST_P(SilentAnswerTest, AnswersLogsAndEnds) {
  options.silent = true;
  GetParam().arrange(*this);
  EXPECT_EQ(Run(), GetParam().code);
  ExpectNothingShown();
  ExpectLogInOrder(GetParam().logLines);
}

const char* const kRetryPrompt =
    "Meldung \"Datei kopieren\": Die Datei C:\\Programme\\Kalmtor\\bin\\Kernel.dll konnte nicht gel\xF6scht werden";

INSTANTIATE_TEST_SUITE_P(
    Questions, SilentAnswerTest,
    ::testing::Values(
        SilentCase{"NetworkWarningAndSuccessMessage",
                   [](RunOutcomeTest&) {},
                   ExitCode::kUpdated,
                   {"Netzwerkwarnung", "Antwort (still): weiter",
                    "Programm gestartet: \"C:\\Windows\\Logs\\QuentaUpdate\\Programm.1\\vcredist_x86.exe\" /quiet /norestart",
                    "Meldung \"Quenta-Update\": Kopieren der Updatedateien erfolgreich ausgef\xFChrt!\\n",
                    "Antwort (still): OK", "Ende: aktualisiert, Exit-Code 0"}},
        SilentCase{"NoLoginDialog",
                   [](RunOutcomeTest& t) { t.fake.security.elevation = 0; },
                   ExitCode::kNoAdminRights,
                   {"Anmeldedialog: der Login anna hat keine Administratorrechte",
                    "Antwort (still): kein Anmeldedialog, der Lauf endet",
                    "Ende: keine Administratorrechte, Exit-Code 5, 0 Bytes"}},
        SilentCase{"ProgramsStillRunningAfterTheWait",
                   [](RunOutcomeTest& t) {
                     t.options.waitSeconds = 5;
                     t.fake.processes.AddProcess({10, "Kalmtor.exe", true, true, -1, "C:\\Andere\\Kalmtor.exe"});
                   },
                   ExitCode::kProgramsRunning,
                   {"Warten: Kalmtor.exe (Prozess 10, C:\\Andere\\Kalmtor.exe) l\xE4uft",
                    "Warten aufgegeben nach 5 s: Kalmtor.exe (Prozess 10, C:\\Andere\\Kalmtor.exe) l\xE4uft noch",
                    "Ende: Programme laufen noch, nichts geschrieben, Exit-Code 4, 0 Bytes"}},
        SilentCase{"InUsePromptRetriedThenCancelled",
                   [](RunOutcomeTest& t) { t.HoldWithoutSharing(kDir + "bin\\KALMTOR.EXE"); },
                   ExitCode::kProgramsRunning,
                   {"Meldung \"Kalmtor-Update\": Es ist ein Fehler beim Ersetzen der", "Antwort (still): OK",
                    "Nicht zu \xF6""ffnen (Fehler 32): C:\\Programme\\Kalmtor\\bin\\KALMTOR.EXE",
                    "Antwort (still): Abbrechen",
                    "Wiederholt: C:\\Programme\\Kalmtor\\bin\\KALMTOR.EXE, 31 Versuche in 30.000 s, Fehler 32, "
                    "abgebrochen",
                    "Meldung \"Fehler\": Keine Berechtigung die Datei C:\\Programme\\Kalmtor\\bin\\KALMTOR.EXE zu "
                    "\xF6""ffnen",
                    "Ende: Programme laufen noch, nichts geschrieben, Exit-Code 4, 0 Bytes"}},
        SilentCase{"RetryPromptBelowBinCancelledEndsTheCopy",
                   [](RunOutcomeTest& t) { t.HoldWithoutSharing(kLibrary); },
                   ExitCode::kIncomplete,
                   {"Geschrieben: C:\\Programme\\Kalmtor\\Vorlagen\\Brief.dot", "Nicht beiseitezulegen (Fehler 32): "
                    "C:\\Programme\\Kalmtor\\bin\\Kernel.dll",
                    kRetryPrompt, "Antwort (still): Wiederholen", "Antwort (still): Abbrechen",
                    "Wiederholt: C:\\Programme\\Kalmtor\\bin\\Kernel.dll, 31 Versuche in 30.000 s, Fehler 32, "
                    "abgebrochen",
                    "Nicht zu sichern (Fehler 32): C:\\Programme\\Kalmtor\\bin\\Kernel.dll",
                    "Meldung \"Fehler\": Keine Berechtigung die Datei C:\\Programme\\Kalmtor\\bin\\Kernel.dll zu "
                    "erzeugen!\\nInstallation unvollst\xE4ndig!",
                    "Die bisherige Version ist wiederhergestellt",
                    "Ende: w\xE4hrend des Kopierens abgebrochen, bisherige Version wiederhergestellt, Exit-Code 2"}},
        SilentCase{"RetryPromptElsewhereCancelledPassesTheFileOver",
                   [](RunOutcomeTest& t) { t.HoldWithoutSharing(kTemplate); },
                   ExitCode::kEntriesSkipped,
                   {"Meldung \"Datei kopieren\": Die Datei C:\\Programme\\Kalmtor\\Vorlagen\\Brief.dot",
                    "Antwort (still): Abbrechen", "Meldung \"Fehler\": Keine Berechtigung die Datei", "Antwort (still): OK",
                    "Geschrieben: C:\\Programme\\Kalmtor\\bin\\Kernel.dll",
                    "Kopie beendet: 4 geschrieben, 1 nicht geschrieben",
                    "Ende: fertig, aber Eintr\xE4ge \xFC""bersprungen, Exit-Code 3"}},
        SilentCase{"RetryPromptUntilTheFileIsFree",
                   [](RunOutcomeTest& t) {
                     const int token = t.fake.files.HoldOpen(kLibrary, platform::kGenericRead, 0);
                     t.sleepHook = [&t, token](std::uint64_t now) {
                       if (now >= 3000) t.fake.files.Release(token);
                     };
                   },
                   ExitCode::kUpdated,
                   {kRetryPrompt, "Antwort (still): Wiederholen",
                    "Wiederholt: C:\\Programme\\Kalmtor\\bin\\Kernel.dll, 4 Versuche in 3.000 s, Fehler 32, gelungen",
                    "Geschrieben: C:\\Programme\\Kalmtor\\bin\\Kernel.dll",
                    "Ende: aktualisiert, Exit-Code 0"}},
        SilentCase{"WriteRetryPromptBelowBinCancelled",
                   [](RunOutcomeTest& t) { t.fake.files.InjectFault(FileOp::Write, kLibrary, 33); },
                   ExitCode::kIncomplete,
                   {"Nicht zu schreiben (Fehler 33) nach 0 Bytes: C:\\Programme\\Kalmtor\\bin\\Kernel.dll",
                    "Meldung \"Datei kopieren\": Die Datei C:\\Programme\\Kalmtor\\bin\\Kernel.dll konnte nicht "
                    "geschrieben werden",
                    "Antwort (still): Wiederholen", "Antwort (still): Abbrechen", "Ende: w\xE4hrend des Kopierens"}},
        SilentCase{"CadKeptWhenTheVersionIsNotHigher", InstalledVireplanOfTheSameVersion,
                   ExitCode::kUpdated,
                   {"Vireplan (still): installiert 4.0.2.0, Update 4.0.2.0, behalten: eigene Version nicht h\xF6her, "
                    "kein /CADREPLACE",
                    "Ende: aktualisiert, Exit-Code 0"}},
        SilentCase{"CadKeptWhenOnlyTheSecondHalfIsHigher",
                   [](RunOutcomeTest& t) {
                     InstalledVireplanOfTheSameVersion(t);
                     t.fake.versions.SetOwnVersion(fake::MakeVersion(3, 0, 2, 0));
                     t.fake.versions.SetFileVersion("C:\\Program Files\\Kelvara GmbH\\Vireplan4\\Vireplan.Exe",
                                                    fake::MakeVersion(4, 0, 1, 0));
                   },
                   ExitCode::kUpdated,
                   {"Vireplan (still): installiert 4.0.1.0, Update 3.0.2.0, behalten"}},
        SilentCase{"CadReplacedWhenTheWholeVersionIsHigher",
                   [](RunOutcomeTest& t) {
                     InstalledVireplanOfTheSameVersion(t);
                     t.fake.versions.SetOwnVersion(fake::MakeVersion(4, 0, 2, 1));
                   },
                   ExitCode::kUpdated,
                   {"Vireplan (still): installiert 4.0.2.0, Update 4.0.2.1, ersetzen: eigene Version h\xF6her",
                    "Programm gestartet: \"C:\\Windows\\Logs\\QuentaUpdate\\Programm.1\\SetupVireplan4.exe\" DATAPATH="}},
        SilentCase{"CadGateRefusesTheSilentRun",
                   [](RunOutcomeTest& t) {
                     InstalledVireplanOfTheSameVersion(t);
                     t.fake.versions.SetFileVersion(kDir + "bin\\Kalmtor.exe", fake::MakeVersion(18, 16, 0, 0));
                   },
                   ExitCode::kStepAfterCopyFailed,
                   {"Meldung: Diese Vireplan Version ben\xF6tigt mindestens",
                    "Ende: Dateien aktualisiert, ein Schritt nach dem Kopieren fehlgeschlagen, Exit-Code 9"}},
        SilentCase{"CadQuestionAnsweredYesWithCadReplace",
                   [](RunOutcomeTest& t) {
                     t.options.cadReplace = true;
                     InstalledVireplanOfTheSameVersion(t);
                   },
                   ExitCode::kUpdated,
                   {"Vireplan (still): installiert 4.0.2.0, Update 4.0.2.0, ersetzen: /CADREPLACE",
                    "Programm gestartet: \"C:\\Windows\\Logs\\QuentaUpdate\\Programm.1\\SetupVireplan4.exe\" DATAPATH=",
                    "Programm beendet mit Exit-Code 0: \"C:\\Windows\\Logs\\QuentaUpdate\\Programm.1\\SetupVireplan4.exe\""}},
        SilentCase{"OtherBoxesAnsweredOk",
                   [](RunOutcomeTest& t) { t.fake.system.SetVersion({5, 1, 2600, platform::kPlatformWin32Nt}); },
                   ExitCode::kWindowsTooOld,
                   {"Meldung \"keine Betriebssystem Unterst\xFCtzung mehr m\xF6glich!\": Das Betriebssystem XP",
                    "Antwort (still): OK", "Ende: Windows zu alt, Exit-Code 6"}}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.name); });

// Tests what a silent full update leaves out after the copy: the runtime
// package runs without its window and the main program is not started.
TEST_F(RunOutcomeTest, SilentUpdateStartsNoProgramForNobody) {
  options.silent = true;
  EXPECT_EQ(Run(), ExitCode::kUpdated);
  ASSERT_EQ(fake.launcher.Starts().size(), 1u);
  EXPECT_EQ(fake.launcher.Starts()[0].commandLine,
            "\"C:\\Windows\\Logs\\QuentaUpdate\\Programm.1\\vcredist_x86.exe\" /quiet /norestart");
  EXPECT_EQ(fake.files.Contents(kDir + "bin\\KALMTOR.EXE"), "neu");
}

// Tests that a retry loop leaves one line of its own in the log, in both
// modes, when it ends by success: the prompt, its answer and the failure
// once, not once a try, then how many tries, how long and the error.
class RetryLoopLogTest : public RunOutcomeTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RetryLoopLogTest, OneLinePerLoop) {
  options.silent = GetParam();
  const int token = fake.files.HoldOpen(kLibrary, platform::kGenericRead, 0);
  int prompts = 0;
  // Silent: the pauses pass the time; interactive: the person takes two seconds a box.
  sleepHook = [&](std::uint64_t now) {
    if (now >= 3000) fake.files.Release(token);
  };
  fake.ui.OnBox([&](const UiEvent& box) -> std::optional<int> {
    if (box.purpose != platform::BoxPurpose::RetryPrompt) return std::nullopt;
    fake.system.SetNowMs(fake.system.NowMs() + 1000);
    if (++prompts == 3) fake.files.Release(token);
    return platform::kIdRetry;
  });
  EXPECT_EQ(Run(), ExitCode::kUpdated);

  int boxLines = 0, answerLines = 0, failureLines = 0;
  std::vector<std::string> loopLines;
  for (const std::string& event : LogEvents()) {
    boxLines += event.rfind("Meldung \"Datei kopieren\"", 0) == 0;
    answerLines += event.find(": Wiederholen") != std::string::npos;
    failureLines += event.rfind("Nicht beiseitezulegen", 0) == 0;
    if (event.rfind("Wiederholt: ", 0) == 0) loopLines.push_back(event);
  }
  EXPECT_EQ(boxLines, 1);
  EXPECT_EQ(answerLines, 1);
  EXPECT_EQ(failureLines, 1);
  EXPECT_EQ(loopLines, std::vector<std::string>{
                           "Wiederholt: C:\\Programme\\Kalmtor\\bin\\Kernel.dll, 4 Versuche in 3.000 s, Fehler 32, "
                           "gelungen"});
  EXPECT_EQ(fake.ui.Boxes().size(), options.silent ? 0u : 4u);  // three prompts and the success message
}

INSTANTIATE_TEST_SUITE_P(Modes, RetryLoopLogTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Silent" : "Interactive");
                         });

// Tests that the copy's line and the run's last line carry the same figures
// on every way the copy ends: through, with an entry passed over, and ended
// and undone (its bytes still counted as written, the entries as taken back).
struct CountCase {
  const char* name;
  std::function<void(RunOutcomeTest&)> arrange;
  const char* copyLine;  // the copy's line, whole (code page 1252)
  const char* endLine;   // the start of the last line (code page 1252)
};

class CopyCountTest : public RunOutcomeTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(CopyCountTest, CopyLineAndEndLineAgree) {
  options.silent = true;
  GetParam().arrange(*this);
  Run();
  const std::vector<std::string> events = LogEvents();
  std::vector<std::string> copyLines;
  for (const std::string& event : events)
    if (event.rfind("Kopie ", 0) == 0) copyLines.push_back(event);
  EXPECT_EQ(copyLines, std::vector<std::string>{Utf8FromCp1252(GetParam().copyLine)});
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().rfind(Utf8FromCp1252(GetParam().endLine), 0), 0u) << events.back();
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CopyCountTest,
    ::testing::Values(
        CountCase{"Through", [](RunOutcomeTest&) {},
                  "Kopie beendet: 5 geschrieben, 0 nicht geschrieben, 0 \xFC""bersprungen",
                  "Ende: aktualisiert, Exit-Code 0, 36 Bytes geschrieben, Dateien: 5 geschrieben, 0 nicht geschrieben, "
                  "0 \xFC""bersprungen, "},
        CountCase{"EntryPassedOver", [](RunOutcomeTest& t) { t.HoldWithoutSharing(kTemplate); },
                  "Kopie beendet: 4 geschrieben, 1 nicht geschrieben, 0 \xFC""bersprungen",
                  "Ende: fertig, aber Eintr\xE4ge \xFC""bersprungen, Exit-Code 3, 25 Bytes geschrieben, Dateien: 4 "
                  "geschrieben, 1 nicht geschrieben, 0 \xFC""bersprungen, "},
        CountCase{"EndedAndUndone", [](RunOutcomeTest& t) { t.HoldWithoutSharing(kLibrary); },
                  "Kopie abgebrochen: 2 geschrieben, 0 nicht geschrieben, 0 \xFC""bersprungen; zur\xFC""ckgenommen",
                  "Ende: w\xE4hrend des Kopierens abgebrochen, bisherige Version wiederhergestellt, Exit-Code 2, 14 "
                  "Bytes geschrieben, Dateien: 2 geschrieben, 0 nicht geschrieben, 0 \xFC""bersprungen; "
                  "zur\xFC""ckgenommen, "}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// Tests the exit code of each way an interactive run ends, the person's
// answers given by the fake.
struct InteractiveCase {
  const char* name;
  std::function<void(RunOutcomeTest&)> arrange;
  ExitCode code;
};

class InteractiveExitCodeTest : public RunOutcomeTest, public ::testing::WithParamInterface<InteractiveCase> {};

// Tests that each interactive ending gives the exit code of the table.
TEST_P(InteractiveExitCodeTest, FollowsTheTable) {
  GetParam().arrange(*this);
  EXPECT_EQ(Run(), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, InteractiveExitCodeTest,
    ::testing::Values(
        InteractiveCase{"Updated", [](RunOutcomeTest&) {}, ExitCode::kUpdated},
        InteractiveCase{"NoInstallation",
                        [](RunOutcomeTest& t) {
                          t.fake.registry.InjectFault(fake::RegistryOp::Open, kAppPathsKey, platform::kErrorFileNotFound);
                        },
                        ExitCode::kNoInstallation},
        InteractiveCase{"StaleAppPathsEntry",
                        [](RunOutcomeTest& t) { t.fake.registry.SetString(kAppPathsKey, "Path", "C:\\Alt\\bin"); },
                        ExitCode::kNoInstallation},
        // The same finding when the worker looks, with the same code.
        InteractiveCase{"InstallationGoneWhenTheWorkerLooks",
                        [](RunOutcomeTest& t) {
                          t.beforeWorker = [&t] { t.fake.registry.SetString(kAppPathsKey, "Path", ""); };
                        },
                        ExitCode::kNoInstallation},
        InteractiveCase{"DamagedPayload", [](RunOutcomeTest& t) { t.refusal = "besch\xE4""digt"; }, ExitCode::kRefused},
        InteractiveCase{"DiskTooSmall", [](RunOutcomeTest& t) { t.fake.files.SetFreeSpace(5); }, ExitCode::kRefused},
        InteractiveCase{"WindowsXp",
                        [](RunOutcomeTest& t) { t.fake.system.SetVersion({5, 1, 2600, platform::kPlatformWin32Nt}); },
                        ExitCode::kWindowsTooOld},
        InteractiveCase{"LoginCancelled",
                        [](RunOutcomeTest& t) {
                          t.fake.security.elevation = 0;
                          t.fake.ui.QueueLogins({{platform::kIdCancel, "", ""}});
                        },
                        ExitCode::kCancelled},
        InteractiveCase{"RestartedUnderOtherCredentials",
                        [](RunOutcomeTest& t) {
                          t.fake.security.elevation = 0;
                          t.fake.ui.QueueLogins({{platform::kIdOk, "Administrator", "GeHeim"}});
                        },
                        ExitCode::kUpdated},
        InteractiveCase{"WarningCancelled",
                        [](RunOutcomeTest& t) { t.fake.ui.SetNetworkWarningAnswer(platform::kIdCancel); },
                        ExitCode::kCancelled},
        InteractiveCase{"ClosedDuringTheWait",
                        [](RunOutcomeTest& t) {
                          t.fake.processes.AddProcess({10, "Ostrel.exe"});
                          t.sleepHook = [&t](std::uint64_t) {
                            t.runState.RequestUserClose();
                            t.fake.processes.Clear();
                          };
                        },
                        ExitCode::kCancelled},
        InteractiveCase{"WriteBelowBinCancelled",
                        [](RunOutcomeTest& t) { t.fake.files.InjectFault(FileOp::Write, kLibrary, 33); },
                        ExitCode::kIncomplete},
        InteractiveCase{"HeldFileElsewhereCancelled", [](RunOutcomeTest& t) { t.HoldWithoutSharing(kTemplate); },
                        ExitCode::kEntriesSkipped}),
    [](const ::testing::TestParamInfo<InteractiveCase>& info) { return std::string(info.param.name); });

// Tests the whole log of an interactive full update, line by line: the
// start, the installation and the plan, the warning, the wait, every entry,
// the rename, the programs started, the box and its answer, the end; UTF-8
// with the time stamp of the fake clock on every line.
TEST_F(RunOutcomeTest, LogOfAFullUpdate) {
  fake.system.SetCommandLine("\"C:\\Quenta\\QuentaUpdate.exe\" /LOG=C:\\Temp\\QuentaUpdate.log");
  fake.versions.SetOwnVersion(fake::MakeVersion(18, 17, 2, 5));
  fake.launcher.SetScript(kDir + "vcredist_x86.exe", {platform::kErrorSuccess, {259, 0}});
  EXPECT_EQ(Run(), ExitCode::kUpdated);
  const std::vector<std::string> expected = {
      "Start: QuentaUpdate 18.17.2.5, C:\\Quenta\\QuentaUpdate.exe",
      "Befehlszeile: \"C:\\Quenta\\QuentaUpdate.exe\" /LOG=C:\\Temp\\QuentaUpdate.log",
      "Windows 10.0 (Build 19045), Benutzer anna, Administrator: ja",
      "Interaktiv",
      "Installationsverzeichnis: C:\\Programme\\Kalmtor\\",
      "Installiertes Hauptprogramm: Version 0.0",
      "Netzwerkwarnung",
      "Antwort: weiter",
      "Update: full, 5 Eintr\xC3\xA4ge, 36 Bytes",
      "Startwerte: Katalog 0, WBKUPDATE 0, CAD 0 (Version 4, 32 Bit 0, Eintrag 0), DIN 18599 gew\xC3\xBCnscht 0, "
      "\xC3\xBC""berspringen: Dokumente 0, Fotoaufmass 0, DIN 18599 1; Prozessliste PSAPI",
      "Neu angelegt: PROJEKTE, Dokumente, Fotoaufmass",
      "Warten: kein Kalmtor- oder Ostrel-Programm l\xC3\xA4uft",
      "Journal geschrieben: 10 Schritte, 0 ms",
      "Geschrieben: C:\\Programme\\Kalmtor\\Vorlagen\\Brief.dot, 11 Bytes, 0 ms",
      "Geschrieben: C:\\Programme\\Kalmtor\\bin\\KALMTOR.EXE.neu, 3 Bytes, 0 ms",
      "Geschrieben: C:\\Programme\\Kalmtor\\bin\\Kernel.dll, 10 Bytes, 0 ms",
      "Geschrieben: C:\\Programme\\Kalmtor\\vcredist_x86.exe, 7 Bytes, 0 ms",
      "Geschrieben: C:\\Programme\\Kalmtor\\Hilfe\\a.html, 5 Bytes, 0 ms",
      "Neue Dateien auf dem Datentr\xC3\xA4ger, 0 ms",
      "Umbenannt: C:\\Programme\\Kalmtor\\bin\\KALMTOR.EXE.neu -> C:\\Programme\\Kalmtor\\bin\\KALMTOR.EXE",
      "Sicherungen entfernt, 0 ms",
      "Kopie beendet: 5 geschrieben, 0 nicht geschrieben, 0 \xC3\xBC""bersprungen",
      "Programm gestartet: \"C:\\Windows\\Logs\\QuentaUpdate\\Programm.1\\vcredist_x86.exe\" /passive /norestart (in "
      "C:\\Windows\\Logs\\QuentaUpdate\\Programm.1)",
      "Programm beendet mit Exit-Code 0: \"C:\\Windows\\Logs\\QuentaUpdate\\Programm.1\\vcredist_x86.exe\" /passive /norestart",
      "Meldung \"Quenta-Update\": Kopieren der Updatedateien erfolgreich ausgef\xC3\xBChrt!\\nEs werden jetzt noch "
      "die Datenbanken upgedatet!",
      "Antwort: OK",
      "Programm als Desktop-Benutzer gestartet: C:\\Programme\\Kalmtor\\bin\\KALMTOR.EXE (in "
      "C:\\Programme\\Kalmtor\\bin)",
      "Erkennungswert: HKLM\\SOFTWARE\\Kelvara GmbH\\Kalmtor\\Update, Version = 18.17.2.5, Date = 2024-05-03",
      "Ende: aktualisiert, Exit-Code 0, 36 Bytes geschrieben, Dateien: 5 geschrieben, 0 nicht geschrieben, 0 "
      "\xC3\xBC""bersprungen, 1.234 s",
  };
  EXPECT_EQ(LogEvents(), expected);
}

// Tests that where there is no desktop user to start the main program as
// (no desktop shell, as under Wine), the elevated Updater starts nothing,
// the log says so, the success message stays and the run ends with 0.
TEST_F(RunOutcomeTest, ElevatedRunLeavesTheMainProgramOutWithoutADesktopUser) {
  fake.launcher.SetDesktopUser(false);
  EXPECT_EQ(Run(), ExitCode::kUpdated);
  for (const std::string& program : fake.launcher.ProgramsRun())
    EXPECT_EQ(program.find("KALMTOR"), std::string::npos) << program;
  ExpectLogInOrder({"Antwort: OK",
                    "Kein angemeldeter Desktop-Benutzer (keine Desktop-Shell) f\xFCr "
                    "C:\\Programme\\Kalmtor\\bin\\KALMTOR.EXE",
                    "Nicht gestartet: C:\\Programme\\Kalmtor\\bin\\KALMTOR.EXE (kein Desktop-Benutzer, und mit den "
                    "Rechten des Updaters startet er nichts)",
                    "Ende: aktualisiert, Exit-Code 0"});
}

}  // namespace
