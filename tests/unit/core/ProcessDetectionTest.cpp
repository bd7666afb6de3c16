#include "core/ProcessDetection.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <tuple>

#include "platform/fake/FakePlatform.h"
#include "res/resource.h"

namespace {

using fake::FakeProcessList;
using fake::UiEvent;

enum class Method { ProcessStatus, ToolHelp };

const char* const kMissingMessage = "Bitte beenden Sie alle Kalmtor & Ostrel Programme";

class ProcessDetectionTest : public testing::Test {
 protected:
  // A wait that never ends is a failure, not a hang: the fake clock stops it.
  void SetUp() override {
    fp.files.AddDirectory("C:\\Temp");
    fp.system.OnSleep([this](std::uint64_t now) {
      if (now >= endProcessesAt) fp.processes.Clear();
      if (now > 600'000) throw std::runtime_error("the wait did not end");
    });
  }

  void UseMethod(Method method) {
    if (method == Method::ProcessStatus)
      SetUpProcessList(dlg, fp.platform, platform::kPlatformWin32Nt, 6);
    else
      SetUpProcessList(dlg, fp.platform, 1, 4);  // a Windows 9x platform
  }

  void AddProcess(std::uint32_t id, const std::string& exeName) { fp.processes.AddProcess({id, exeName}); }

  // The log as the file shows it after a flush.
  std::string LogText() {
    log.Flush();
    return fp.files.Contents(kLogPath);
  }

  static constexpr const char* kLogPath = "C:\\Temp\\QuentaUpdate.log";
  fake::FakePlatform fp;
  RunLog log{fp.files, fp.system, kLogPath};
  UpdateDialogState dlg;
  RunOptions options;
  std::uint64_t endProcessesAt = UINT64_MAX;
};

struct MethodChoiceCase {
  const char* name;
  std::uint32_t platformId;
  std::uint32_t major;
  const char* library;
  int usePsapi;
};

class MethodChoiceTest : public ProcessDetectionTest, public testing::WithParamInterface<MethodChoiceCase> {};

// Tests that NT 4 and later list through the process-status functions of
// "PSAPI", other platforms and NT before 4 through the tool-help functions
// of "Kernel32", and that the functions resolved find a running program.
TEST_P(MethodChoiceTest, ListsThroughTheSystemsMethodAndFindsTheProgram) {
  const MethodChoiceCase& c = GetParam();
  SetUpProcessList(dlg, fp.platform, c.platformId, c.major);
  EXPECT_EQ(dlg.m_bUsePsapi, c.usePsapi);
  EXPECT_EQ(dlg.m_bNoProcessList, 0);
  EXPECT_EQ(fp.modules.Loaded(), std::vector<std::string>{c.library});
  EXPECT_TRUE(fp.ui.Boxes().empty());
  AddProcess(12, "Kalmtor.exe");
  EXPECT_EQ(IsProductRunning(dlg, fp.platform), 1);
  EXPECT_EQ(fp.processes.UnresolvedCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, MethodChoiceTest,
    testing::Values(MethodChoiceCase{"NtFour", platform::kPlatformWin32Nt, 4, "PSAPI", 1},
                    MethodChoiceCase{"NtSix", platform::kPlatformWin32Nt, 6, "PSAPI", 1},
                    MethodChoiceCase{"NtThree", platform::kPlatformWin32Nt, 3, "KERNEL32", 0},
                    MethodChoiceCase{"Windows9x", 1, 4, "KERNEL32", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct MissingCase {
  Method method;
  const char* library;
  const char* function;  // null: the whole library is missing
};

class MissingFunctionTest : public ProcessDetectionTest, public testing::WithParamInterface<MissingCase> {};

// Tests that a missing library or function turns detection off with one
// start-up notice owned by the dialog (program name, OK, no icon).
TEST_P(MissingFunctionTest, TurnsDetectionOffWithNotice) {
  if (GetParam().function)
    fp.modules.RemoveFunction(GetParam().library, GetParam().function);
  else
    fp.modules.RemoveLibrary(GetParam().library);

  UseMethod(GetParam().method);

  EXPECT_EQ(dlg.m_bNoProcessList, 1);
  EXPECT_EQ(dlg.m_bUsePsapi, GetParam().method == Method::ProcessStatus ? 1 : 0);
  const auto boxes = fp.ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, UiEvent::Kind::DialogBox);
  EXPECT_EQ(boxes[0].text, kMissingMessage);
  EXPECT_EQ(boxes[0].caption, "<program>");
  EXPECT_EQ(boxes[0].style, platform::kMbOk);

  // The worker then skips the wait even while the main program runs.
  AddProcess(10, "Kalmtor.exe");
  EXPECT_TRUE(WaitForProductPrograms(dlg, options, fp.platform, log));
  EXPECT_EQ(fp.processes.Looks(), 0);
  EXPECT_EQ(fp.ui.LastVisibility(IDC_NOTICE), false);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MissingFunctionTest,
    testing::Values(MissingCase{Method::ProcessStatus, "PSAPI", nullptr},
                    MissingCase{Method::ProcessStatus, "PSAPI", "EnumProcesses"},
                    MissingCase{Method::ProcessStatus, "PSAPI", "EnumProcessModules"},
                    MissingCase{Method::ProcessStatus, "PSAPI", "GetModuleBaseNameA"},
                    MissingCase{Method::ToolHelp, "Kernel32", nullptr},
                    MissingCase{Method::ToolHelp, "Kernel32", "CreateToolhelp32Snapshot"},
                    MissingCase{Method::ToolHelp, "Kernel32", "Process32First"},
                    MissingCase{Method::ToolHelp, "Kernel32", "Process32Next"}));

// Tests that resolution stops at the first missing function, in the order
// EnumProcesses, EnumProcessModules, GetModuleBaseNameA.
TEST_F(ProcessDetectionTest, ResolvesInOrderAndStopsAtTheFirstGap) {
  fp.modules.RemoveFunction("PSAPI", "EnumProcessModules");
  UseMethod(Method::ProcessStatus);
  EXPECT_NE(dlg.m_pfnEnumProcesses, 0u);
  EXPECT_EQ(dlg.m_pfnEnumProcessModules, 0u);
  EXPECT_EQ(dlg.m_pfnGetModuleBaseNameA, 0u);
}

class WithoutSetUpTest : public ProcessDetectionTest, public testing::WithParamInterface<int> {};

// Tests that without any set-up (the version query failed) a look calls
// nothing unresolved and reports nothing found, whichever method is flagged.
TEST_P(WithoutSetUpTest, NothingIsCalled) {
  AddProcess(10, "Kalmtor.exe");
  dlg.m_bUsePsapi = GetParam();
  EXPECT_EQ(IsProductRunning(dlg, fp.platform), 0);
  EXPECT_EQ(fp.processes.UnresolvedCalls(), 0);
  EXPECT_EQ(fp.processes.Looks(), 0);
  EXPECT_TRUE(fp.system.Sleeps().empty());
}

INSTANTIATE_TEST_SUITE_P(UsePsapi, WithoutSetUpTest, testing::Values(0, 1));

class MatchTest : public ProcessDetectionTest,
                  public testing::WithParamInterface<std::tuple<Method, std::pair<const char*, bool>>> {};

// Tests the name rule with both methods: upper-cased copy, substring test for
// either name; a hit shows the notice and pauses one second, a miss neither.
TEST_P(MatchTest, MatchesUpperCasedSubstring) {
  const auto [method, nameCase] = GetParam();
  const auto [exeName, running] = nameCase;
  UseMethod(method);
  AddProcess(4, "System");
  AddProcess(8, "explorer.exe");
  AddProcess(12, exeName);

  EXPECT_EQ(IsProductRunning(dlg, fp.platform), running ? 1 : 0);

  if (running) {
    EXPECT_EQ(fp.ui.LastVisibility(IDC_NOTICE), true);
    EXPECT_EQ(fp.system.Sleeps(), std::vector<std::uint32_t>{1000});
  } else {
    EXPECT_FALSE(fp.ui.LastVisibility(IDC_NOTICE).has_value());
    EXPECT_TRUE(fp.system.Sleeps().empty());
  }
  EXPECT_EQ(fp.processes.OpenHandles(), 0);
  EXPECT_EQ(fp.processes.UnresolvedCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(Names, MatchTest,
                         testing::Combine(testing::Values(Method::ProcessStatus, Method::ToolHelp),
                                          testing::Values(std::pair{"Kalmtor.exe", true},
                                                          std::pair{"KALMTOR.EXE", true},
                                                          std::pair{"kalmtor.exe", true},
                                                          std::pair{"Ostrel.exe", true},
                                                          std::pair{"OSTREL.EXE", true},
                                                          std::pair{"XKalmtor.exe", true},
                                                          std::pair{"Kalmtor.exe.bak", true},
                                                          std::pair{"NeuOstrel.EXE1", true},
                                                          std::pair{"Kalmtor.ex", false},
                                                          std::pair{"Kalmtor", false},
                                                          std::pair{"Ostrel.com", false},
                                                          std::pair{"K\xC4LMTOR.EXE", false},
                                                          std::pair{"Kalmtor-Update.exe", false})));

// Tests the process-status method's working storage: 4096 bytes of ids,
// room for one module handle; that a process is opened with the rights to
// read its modules' names; and that inaccessible processes are skipped
// while every handle opened is closed again.
TEST_F(ProcessDetectionTest, ProcessStatusSkipsInaccessibleProcesses) {
  UseMethod(Method::ProcessStatus);
  fp.processes.AddProcess({20, "Kalmtor.exe", /*canOpen=*/false});
  fp.processes.AddProcess({24, "Ostrel.exe", true, /*canReadName=*/false});
  AddProcess(28, "notepad.exe");

  EXPECT_EQ(IsProductRunning(dlg, fp.platform), 0);
  EXPECT_EQ(fp.processes.LastEnumBytes(), 4096u);
  EXPECT_EQ(fp.processes.LastModuleBytes(), sizeof(platform::ModuleHandle));
  EXPECT_EQ(fp.processes.OpenHandles(), 0);

  AddProcess(32, "ostrel.exe");
  EXPECT_EQ(IsProductRunning(dlg, fp.platform), 1);
  EXPECT_EQ(fp.processes.OpenHandles(), 0);
}

// Tests that only the first 1,024 identifiers the system reports are looked at.
TEST_F(ProcessDetectionTest, ProcessStatusExaminesOnlyTheFirst1024Processes) {
  UseMethod(Method::ProcessStatus);
  for (std::uint32_t id = 1; id <= 1024; ++id) AddProcess(id * 4, "svchost.exe");
  AddProcess(1025 * 4, "Kalmtor.exe");
  EXPECT_EQ(IsProductRunning(dlg, fp.platform), 0);

  fp.processes.Clear();
  for (std::uint32_t id = 1; id <= 1023; ++id) AddProcess(id * 4, "svchost.exe");
  AddProcess(1024 * 4, "Kalmtor.exe");
  AddProcess(1025 * 4, "svchost.exe");
  EXPECT_EQ(IsProductRunning(dlg, fp.platform), 1);
  EXPECT_EQ(fp.processes.OpenHandles(), 0);
}

struct NarrowingCase {
  const char* name;
  void (*breakSnapshot)(fake::FakePlatform&);  // null: the snapshot works
  int openedWithoutProgram;
  int openedWithProgram;
};

class NarrowingTest : public ProcessDetectionTest, public testing::WithParamInterface<NarrowingCase> {};

// Tests that the process-status walk asks only for the processes the
// tool-help snapshot names as product programs, and for every process when
// there is no snapshot; the program is found either way.
TEST_P(NarrowingTest, WalkExaminesOnlyWhatTheSnapshotNames) {
  if (GetParam().breakSnapshot) GetParam().breakSnapshot(fp);
  UseMethod(Method::ProcessStatus);
  AddProcess(4, "System");
  AddProcess(8, "explorer.exe");

  EXPECT_EQ(IsProductRunning(dlg, fp.platform), 0);
  EXPECT_EQ(fp.processes.OpenCalls(), GetParam().openedWithoutProgram);

  AddProcess(12, "Kalmtor.exe");
  EXPECT_EQ(IsProductRunning(dlg, fp.platform), 1);
  EXPECT_EQ(fp.processes.OpenCalls() - GetParam().openedWithoutProgram, GetParam().openedWithProgram);
  EXPECT_EQ(fp.processes.OpenHandles(), 0);
  EXPECT_EQ(fp.processes.UnresolvedCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Snapshots, NarrowingTest,
    testing::Values(
        NarrowingCase{"SnapshotTaken", nullptr, 0, 1},
        NarrowingCase{"NoSnapshotFunction",
                      [](fake::FakePlatform& f) { f.modules.RemoveFunction("Kernel32", "Process32Next"); }, 2, 3},
        NarrowingCase{"SnapshotFails", [](fake::FakePlatform& f) { f.processes.FailSnapshot(true); }, 2, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests the tool-help method: the entry's size field is 296, and the
// snapshot is closed on a hit, on a miss and on an empty list.
TEST_F(ProcessDetectionTest, ToolHelpClosesSnapshotEveryTime) {
  UseMethod(Method::ToolHelp);
  EXPECT_EQ(IsProductRunning(dlg, fp.platform), 0);  // nothing listed: first entry fails
  AddProcess(8, "explorer.exe");
  EXPECT_EQ(IsProductRunning(dlg, fp.platform), 0);
  AddProcess(12, "Kalmtor.exe");
  EXPECT_EQ(IsProductRunning(dlg, fp.platform), 1);
  EXPECT_EQ(fp.processes.OpenHandles(), 0);
  EXPECT_EQ(fp.processes.EntrySizes(), (std::vector<std::uint32_t>{296, 296, 296}));
}

// Tests that a list that cannot be obtained reads as nothing running, with
// either method, without a pause or a message.
TEST_F(ProcessDetectionTest, UnreadableListMeansNothingRuns) {
  for (Method method : {Method::ProcessStatus, Method::ToolHelp}) {
    UpdateDialogState state;
    fake::FakePlatform local;
    SetUpProcessList(state, local.platform, method == Method::ProcessStatus ? platform::kPlatformWin32Nt : 1, 5);
    local.processes.AddProcess({10, "Kalmtor.exe"});
    local.processes.FailListing(true);
    EXPECT_EQ(IsProductRunning(state, local.platform), 0);
    EXPECT_TRUE(local.system.Sleeps().empty());
    EXPECT_TRUE(local.ui.Boxes().empty());
  }
}

class WaitTest : public ProcessDetectionTest, public testing::WithParamInterface<Method> {};

// Tests the wait: one look a second for as long as the program runs, the
// next look after it ended passes, then the notice is hidden.
TEST_P(WaitTest, LooksOnceASecondUntilTheProgramEnds) {
  UseMethod(GetParam());
  AddProcess(8, "explorer.exe");
  AddProcess(12, "OSTREL.EXE");
  endProcessesAt = 5000;

  EXPECT_TRUE(WaitForProductPrograms(dlg, options, fp.platform, log));

  EXPECT_EQ(fp.processes.Looks(), 6);  // five hits, then the look that finds nothing
  EXPECT_EQ(fp.system.Sleeps(), std::vector<std::uint32_t>(5, 1000));
  EXPECT_EQ(fp.system.NowMs(), 5000u);
  EXPECT_EQ(fp.ui.LastVisibility(IDC_NOTICE), false);
  EXPECT_NE(LogText().find(" Warten: OSTREL.EXE (Prozess 12, Pfad unbekannt) l\xC3\xA4uft\r\n"), std::string::npos);
  EXPECT_NE(LogText().find(" Warten beendet nach 5 s\r\n"), std::string::npos);
}

// Tests that a silent run waits at most its /WAIT seconds, however long the
// program keeps running, and says so in the log; an interactive run with
// the same switch waits as designed (LooksOnceASecondUntilTheProgramEnds).
TEST_P(WaitTest, SilentRunGivesUpAfterItsWaitSeconds) {
  UseMethod(GetParam());
  AddProcess(12, "Kalmtor.exe");
  options.silent = true;
  options.waitSeconds = 3;

  EXPECT_FALSE(WaitForProductPrograms(dlg, options, fp.platform, log));

  EXPECT_EQ(fp.system.NowMs(), 3000u);
  EXPECT_EQ(fp.processes.Looks(), 3);
  EXPECT_EQ(fp.ui.LastVisibility(IDC_NOTICE), false);
  EXPECT_NE(LogText().find(" Warten aufgegeben nach 3 s: Kalmtor.exe (Prozess 12, Pfad unbekannt) l\xC3\xA4uft noch\r\n"),
            std::string::npos);
}

// Tests that the silent wait keeps its length when the tick count wraps
// during it (after 49.7 days of uptime): it neither gives up early nor waits
// for ever.
TEST_P(WaitTest, SilentWaitHoldsAcrossTheTickCountWrap) {
  UseMethod(GetParam());
  AddProcess(12, "Kalmtor.exe");
  options.silent = true;
  options.waitSeconds = 3;
  const std::uint64_t start = (std::uint64_t{1} << 32) - 1500;
  fp.system.SetNowMs(start);
  fp.system.OnSleep([start](std::uint64_t now) {
    if (now > start + 600'000) throw std::runtime_error("the wait did not end");
  });

  EXPECT_FALSE(WaitForProductPrograms(dlg, options, fp.platform, log));

  EXPECT_EQ(fp.system.NowMs(), start + 3000);
  EXPECT_EQ(fp.processes.Looks(), 3);
}

// Tests that with nothing running the wait passes after one look, at once.
TEST_P(WaitTest, NothingRunningPassesAtOnce) {
  UseMethod(GetParam());
  AddProcess(8, "explorer.exe");
  EXPECT_TRUE(WaitForProductPrograms(dlg, options, fp.platform, log));
  EXPECT_EQ(fp.processes.Looks(), 1);
  EXPECT_TRUE(fp.system.Sleeps().empty());
  EXPECT_EQ(fp.ui.LastVisibility(IDC_NOTICE), false);
}

INSTANTIATE_TEST_SUITE_P(Methods, WaitTest, testing::Values(Method::ProcessStatus, Method::ToolHelp));

// The path of a program waited for, as the log names it, by what the
// Windows offers and what the process lets be read.
struct ImagePathCase {
  const char* name;
  Method method;
  const char* removedFunction;  // "library:function" this Windows lacks, or nullptr
  FakeProcessList::Process process;
  const char* named;  // what the log's line names
};

class ImagePathTest : public ProcessDetectionTest, public testing::WithParamInterface<ImagePathCase> {};

// Tests that the log names the program's path (control characters spelled
// out), falls back to the process-status library where the system lacks the
// Vista function, says when the path is unknown, and that the wait is the
// same whatever the path gives; every handle is closed again.
TEST_P(ImagePathTest, NamesThePathTheSystemGives) {
  const ImagePathCase& c = GetParam();
  if (c.removedFunction != nullptr) {
    const std::string removed = c.removedFunction;
    fp.modules.RemoveFunction(removed.substr(0, removed.find(':')), removed.substr(removed.find(':') + 1));
  }
  UseMethod(c.method);
  ASSERT_EQ(dlg.m_bNoProcessList, 0);
  fp.processes.AddProcess(c.process);
  endProcessesAt = 3000;

  EXPECT_TRUE(WaitForProductPrograms(dlg, options, fp.platform, log));

  EXPECT_EQ(fp.processes.Looks(), 4);
  EXPECT_EQ(fp.processes.OpenHandles(), 0);
  EXPECT_EQ(fp.processes.UnresolvedCalls(), 0);
  EXPECT_NE(LogText().find(std::string(" Warten: ") + c.named + " l\xC3\xA4uft\r\n"), std::string::npos)
      << LogText();
}

const FakeProcessList::Process kOther{23, "Kalmtor.exe", true, true, -1, "C:\\Andere\\Kalmtor.exe"};

INSTANTIATE_TEST_SUITE_P(
    Paths, ImagePathTest,
    testing::Values(
        ImagePathCase{"Vista", Method::ProcessStatus, nullptr, kOther,
                      "Kalmtor.exe (Prozess 23, C:\\Andere\\Kalmtor.exe)"},
        ImagePathCase{"ToolHelp", Method::ToolHelp, nullptr, kOther,
                      "Kalmtor.exe (Prozess 23, C:\\Andere\\Kalmtor.exe)"},
        ImagePathCase{"XpThroughTheProcessStatusLibrary", Method::ProcessStatus,
                      "KERNEL32:QueryFullProcessImageNameA", kOther,
                      "Kalmtor.exe (Prozess 23, C:\\Andere\\Kalmtor.exe)"},
        ImagePathCase{"WithoutEitherFunction", Method::ToolHelp, "KERNEL32:QueryFullProcessImageNameA", kOther,
                      "Kalmtor.exe (Prozess 23, Pfad unbekannt)"},
        ImagePathCase{"ProcessNotToBeOpened", Method::ToolHelp, nullptr,
                      {23, "Kalmtor.exe", false, true, -1, "C:\\Andere\\Kalmtor.exe"},
                      "Kalmtor.exe (Prozess 23, Pfad unbekannt)"},
        ImagePathCase{"PathNotToBeRead", Method::ProcessStatus, nullptr, {23, "Kalmtor.exe"},
                      "Kalmtor.exe (Prozess 23, Pfad unbekannt)"},
        ImagePathCase{"ControlCharactersSpelledOut", Method::ProcessStatus, nullptr,
                      {23, "Kalmtor.exe", true, true, -1, "C:\\A\nB\\Kalmtor.exe"},
                      "Kalmtor.exe (Prozess 23, C:\\A\\nB\\Kalmtor.exe)"}),
    [](const testing::TestParamInfo<ImagePathCase>& info) { return std::string(info.param.name); });

// Tests that catalogue and CAD updates skip the wait while the main program
// runs, and the notice is hidden all the same.
TEST_F(ProcessDetectionTest, CatalogueAndCadUpdatesDoNotWait) {
  for (int which = 0; which < 2; ++which) {
    fake::FakePlatform local;
    UpdateDialogState state;
    SetUpProcessList(state, local.platform, platform::kPlatformWin32Nt, 6);
    local.processes.AddProcess({10, "Kalmtor.exe"});
    (which == 0 ? state.m_bCatalogPayload : state.m_bCadSetup) = 1;

    RunLog discarded(local.files, local.system, "");
    EXPECT_TRUE(WaitForProductPrograms(state, RunOptions{}, local.platform, discarded));

    EXPECT_EQ(local.processes.Looks(), 0);
    EXPECT_EQ(local.ui.LastVisibility(IDC_NOTICE), false);
  }
}

}  // namespace
