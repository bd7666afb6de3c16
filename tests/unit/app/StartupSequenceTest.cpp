#include "app/StartupSequence.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "core/ErrorReport.h"
#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/RunState.h"
#include "install/WorkerRun.h"
#include "payload/ContainerBytes.h"
#include "payload/UpdatePlan.h"
#include "platform/fake/FakePlatform.h"
#include "undo/Journal.h"
#include "undo/Rollback.h"
#include "undo/Safekeeping.h"

namespace {

// Where the journal of the installation at `dir` lies.
std::string JournalOf(const std::string& dir) { return "C:\\Windows\\Logs\\QuentaUpdate\\" + JournalFileName(dir); }

using fake::FileOp;
using fake::UiEvent;
using platform::kIdCancel;
using platform::kIdOk;

using installed::kDir;
// An installation directory of 200 characters with its backslash.
const std::string kLongDir = "C:\\" + std::string(196, 'L') + "\\";
const std::string kPolicyKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

class StartupSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartupGlobals();
    InstallProduct(fake, kDir, false);
    fake.security.elevation = 1;
  }
  void TearDown() override { ResetStartupGlobals(); }

  // Runs the sequence on a payload of these entries; the worker "starts"
  // unless told otherwise.
  bool Run(const std::vector<TestEntry>& entries, bool workerStarts = true, const RunOptions* options = nullptr) {
    block = MakeContainer(entries);
    OpenedPayload payload;
    payload.packed = true;
    std::string reason;
    EXPECT_TRUE(PayloadContainer::Open(block.data(), block.size(), payload.container, reason)) << reason;
    return RunStartupSequence(
        dlg, fake.platform, payload, runState, log,
        [&] {
          ++workerStarts_;
          return workerStarts;
        },
        nullptr, nullptr, options);
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const UiEvent& box : fake.ui.Boxes()) texts.push_back(box.text);
    return texts;
  }
  bool Warned() const { return !fake.ui.EventsOf({UiEvent::Kind::NetworkWarning}).empty(); }

  // A journal of a run killed after it wrote a new file, and Kalmtor
  // running for `looks` looks (-1: on and on).
  void InterruptedWhileKalmtorRuns(int looks) {
    fake.files.AddFile(kDir + "Daten\\neu.dat", "new");
    fake.files.AddFile(JournalOf(kDir), "QuentaUpdate-Journal 1\r\nSicherungen ~QuentaUpdate.alt 00000001 "
                                        "0000000000000002\r\nNeu Daten\\neu.dat\r\nEnde\r\n");
    fake.processes.AddProcess({8, "Kalmtor.exe", true, true, looks, kDir + "bin\\Kalmtor.exe"});
  }

  fake::FakePlatform fake;
  RunLog log{fake.files, fake.system, ""};
  RunState runState;
  UpdateDialogState dlg;
  std::vector<std::uint8_t> block;
  int workerStarts_ = 0;
};

// Tests a full update on a clean installation: every step in its order, the
// folders and the policy value, the title, the warning, and the worker
// started last.
TEST_F(StartupSequenceTest, FullUpdateRunsEveryStepAndStartsTheWorker) {
  fake.versions.SetFileVersion(kDir + "bin\\Kalmtor.exe", fake::MakeVersion(18, 17, 3, 0));
  std::vector<std::string> seenAtWarning;
  EXPECT_TRUE(Run({{"bin\\Kalmtor.exe", Text("neu")}, {"a", {}}, {"b", {}}, {"c", {}}, {"d", {}}}));
  EXPECT_EQ(workerStarts_, 1);
  EXPECT_FALSE(fake.ui.ClosedWith().has_value());
  EXPECT_TRUE(fake.ui.Boxes().empty());
  EXPECT_TRUE(Warned());
  EXPECT_EQ(fake.ui.Caption(), "Update-Programm f\xFCr Kalmtor");
  EXPECT_EQ(dlg.m_dwMainFileVersionMS, 0x00120011u);
  for (const char* folder : {"PROJEKTE", "Dokumente", "Fotoaufmass"}) EXPECT_TRUE(fake.files.IsDirectory(kDir + folder)) << folder;
  EXPECT_FALSE(fake.files.Exists(kDir + "bin\\DIN18599"));
  EXPECT_EQ(g_bSkipDokumente, 0);
  EXPECT_EQ(g_bSkipFotoaufmass, 0);
  EXPECT_EQ(g_bSkipDin18599, 1);
  ASSERT_NE(fake.registry.ValueOf(kPolicyKey, "EnableLinkedConnections"), nullptr);
  EXPECT_EQ(fake.registry.ValueOf(kPolicyKey, "EnableLinkedConnections")->data, std::string("\x01\0\0\0", 4));
  EXPECT_EQ(dlg.m_bUsePsapi, 1);
  EXPECT_NE(dlg.m_hProcessLib, 0u);
  EXPECT_EQ(dlg.m_bNoProcessList, 0);
  EXPECT_EQ(dlg.m_bCatalogPayload, 0);
  EXPECT_EQ(dlg.m_bCadSetup, 0);
  // The title comes before the warning, the warning is the last thing shown.
  const auto& events = fake.ui.Events();
  EXPECT_EQ(events.back().kind, UiEvent::Kind::NetworkWarning);
  EXPECT_EQ(events.front().kind, UiEvent::Kind::Caption);
}

// Tests the kinds of update the payload names select: only payloads of 1
// to 4 entries, markers in any letter case, and a later entry overriding an
// earlier one.
struct KindCase {
  const char* name;
  std::vector<const char*> entries;
  int catalogue;
  int cad;
  int version;
  int cad32;
  int index;
  const char* title;
  bool warned;
};

class UpdateKindTest : public StartupSequenceTest, public ::testing::WithParamInterface<KindCase> {};

// Tests that the payload's names select the kind of update, its flags and its caption.
TEST_P(UpdateKindTest, PayloadNamesSelectTheKind) {
  std::vector<TestEntry> entries;
  for (const char* name : GetParam().entries) entries.push_back({name, Text("x")});
  EXPECT_TRUE(Run(entries));
  EXPECT_EQ(dlg.m_bCatalogPayload, GetParam().catalogue);
  EXPECT_EQ(dlg.m_bCadSetup, GetParam().cad);
  EXPECT_EQ(dlg.m_nCadVersion, GetParam().version);
  if (GetParam().cad) {
    EXPECT_EQ(dlg.m_bCad32Bit, GetParam().cad32);
    EXPECT_EQ(dlg.m_nCadSetupIndex, GetParam().index);
  }
  EXPECT_EQ(fake.files.IsDirectory(kDir + "WBKatalog"), GetParam().catalogue == 1);
  EXPECT_EQ(fake.ui.Caption(), std::string("Update-Programm f\xFCr ") + GetParam().title);
  EXPECT_EQ(Warned(), GetParam().warned);
  // The packer's plan names the kind the start-up decided.
  const char* decided = dlg.m_bCadSetup ? (dlg.m_nCadVersion == 3 ? "cad3" : "cad4")
                        : dlg.m_bCatalogPayload ? "catalogue"
                                                : "full";
  const std::vector<std::string_view> names(GetParam().entries.begin(), GetParam().entries.end());
  EXPECT_STREQ(UpdateKindName(PlanUpdate(names).kind), decided);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, UpdateKindTest,
    ::testing::Values(
        KindCase{"Full", {"bin\\Kalmtor.exe"}, 0, 0, 4, 0, 0, "Kalmtor", true},
        KindCase{"CatalogueByZip", {"WBKatalog\\wbkdaten.zip"}, 1, 0, 4, 0, 0, "Kalmtor", false},
        KindCase{"CatalogueByDat", {"a.txt", "WBKatalog\\NavDaten.dat"}, 1, 0, 4, 0, 0, "Kalmtor", false},
        KindCase{"Cad3With32Bit", {"SetupVireplan3_32bit.exe"}, 0, 1, 3, 1, 0, "Vireplan", false},
        KindCase{"Cad4", {"readme.txt", "setupvireplan4.exe"}, 0, 1, 4, 0, 1, "Vireplan", false},
        KindCase{"LaterEntryOverrides", {"SETUPVIREPLAN3 32BIT.exe", "SetupVireplan4.exe"}, 0, 1, 4, 0, 1, "Vireplan",
                 false},
        KindCase{"CatalogueWithCad", {"WBKDaten.zip", "SetupVireplan4.exe"}, 1, 1, 4, 0, 1, "Vireplan", false},
        KindCase{"FiveEntriesNeverMatch", {"SetupVireplan3.exe", "WBKDaten.zip", "c", "d", "e"}, 0, 0, 4, 0, 0,
                 "Kalmtor", true}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

// The box a refusal shows: the Windows refusal and the payload's in boxes
// owned by the dialog with their own captions, the others in the
// application box.
struct BoxForm {
  UiEvent::Kind kind;
  std::string caption;
  std::uint32_t style;
};

const BoxForm kAppBox{UiEvent::Kind::AppBox, "<program>", platform::kMbOk | platform::kMbIconExclamation};
const BoxForm kErrorBox{UiEvent::Kind::DialogBox, "Fehler", platform::kMbIconError | platform::kMbSystemModal};
const BoxForm kWindowsBox{UiEvent::Kind::DialogBox, "keine Betriebssystem Unterst\xFCtzung mehr m\xF6glich!",
                          platform::kMbOk | platform::kMbIconExclamation};
const char* const kOldWindowsText =
    "Das Betriebssystem XP bzw. Home Server/Server 2003\nist von Microsoft\xA9 seit dem 8.4.2014 "
    "abgek\xFCndigt.\nWir werden bis sp\xE4testens 1.8.2015 den Support einstellen\nbzw. keine neue "
    "Versionen von Kalmtor mehr erstellen!\nMicrosoft\xA9 stellt keine neue Entwicklungsumgebung zur "
    "Verf\xFCgung!\nBitte erneuern Sie Ihr Betriebssystem umgehend,\ndamit Sie zuk\xFCnftige Updates "
    "installieren k\xF6nnen.\nDie Installation wird abgebrochen!\n";

// Tests the refusals: which message in which box closes the dialog with
// which result, and that nothing after the refusing step runs while what
// came before stays.
struct RefusalCase {
  const char* name;
  std::function<void(fake::FakePlatform&)> arrange;
  std::vector<TestEntry> entries;
  std::string lastBox;  // empty: no box
  BoxForm form;         // of the last box
  int closedWith;
  bool projekteCreated;
  bool titleSet;
  bool foldersMade;  // the optional folders and the linked connections
};

class RefusalTest : public StartupSequenceTest, public ::testing::WithParamInterface<RefusalCase> {};

// Tests that each refusal shows its box, closes with its result and stops the steps after it.
TEST_P(RefusalTest, ClosesWithTheStepsMessageAndResult) {
  GetParam().arrange(fake);
  EXPECT_FALSE(Run(GetParam().entries));
  EXPECT_EQ(workerStarts_, 0);
  EXPECT_EQ(fake.ui.ClosedWith(), GetParam().closedWith);
  if (GetParam().lastBox.empty()) {
    EXPECT_TRUE(fake.ui.Boxes().empty());
  } else {
    ASSERT_FALSE(fake.ui.Boxes().empty());
    const UiEvent box = fake.ui.Boxes().back();
    EXPECT_EQ(box.text, GetParam().lastBox);
    EXPECT_EQ(box.kind, GetParam().form.kind);
    EXPECT_EQ(box.caption, GetParam().form.caption);
    EXPECT_EQ(box.style, GetParam().form.style);
  }
  EXPECT_EQ(fake.files.IsDirectory(kDir + "PROJEKTE"), GetParam().projekteCreated);
  EXPECT_EQ(fake.ui.Caption() != "Update-Programm f\xFCr ", GetParam().titleSet);
  EXPECT_EQ(fake.files.Exists(kDir + "Dokumente"), GetParam().foldersMade);
  EXPECT_EQ(fake.registry.ValueOf(kPolicyKey, "EnableLinkedConnections") != nullptr, GetParam().foldersMade);
  // Nothing runs after the close.
  EXPECT_EQ(fake.ui.Events().back().kind, UiEvent::Kind::Close);
}

const std::vector<TestEntry> kFull = {{"bin\\Kalmtor.exe", Text("neu")}};

INSTANTIATE_TEST_SUITE_P(
    Steps, RefusalTest,
    ::testing::Values(
        RefusalCase{"NoInstallation", [](fake::FakePlatform& f) { f.registry.SetString(kAppPathsKey, "Path", ""); },
                    kFull, "Kein Kalmtor-Programm zum Updaten gefunden!", kAppBox, kIdOk, false, false, false},
        // An App Paths entry an uninstall left: its folder is gone, or a file is there.
        RefusalCase{"StaleAppPathsEntry",
                    [](fake::FakePlatform& f) { f.registry.SetString(kAppPathsKey, "Path", "C:\\Alt\\Kalmtor\\bin"); },
                    kFull, "Kein Kalmtor-Programm zum Updaten gefunden!", kAppBox, kIdOk, false, false, false},
        RefusalCase{"AppPathsEntryNamingAFile",
                    [](fake::FakePlatform& f) {
                      f.files.AddFile("C:\\Alt\\Kalmtor", "kein Ordner");
                      f.registry.SetString(kAppPathsKey, "Path", "C:\\Alt\\Kalmtor\\bin");
                    },
                    kFull, "Kein Kalmtor-Programm zum Updaten gefunden!", kAppBox, kIdOk, false, false, false},
        RefusalCase{"LoginCancelled",
                    [](fake::FakePlatform& f) {
                      f.security.elevation = 0;
                      f.ui.QueueLogins({{kIdCancel, "", ""}});
                    },
                    kFull, "", {}, kIdCancel, false, false, false},
        RefusalCase{"RestartedUnderOtherCredentials",
                    [](fake::FakePlatform& f) {
                      f.security.elevation = 0;
                      f.ui.QueueLogins({{kIdOk, "Administrator", "Geheim"}});
                    },
                    kFull, "", {}, kIdCancel, false, false, false},
        RefusalCase{"FolderTooLong",
                    [](fake::FakePlatform& f) {
                      f.registry.SetString(kAppPathsKey, "Path", kLongDir + "bin");
                      f.files.AddFile(kLongDir + "bin\\Kalmtor.exe", "old");
                    },
                    {{std::string(48, 'p') + "\\x", Text("x")}},
                    "Der Pfad " + kLongDir + std::string(48, 'p') + " ist zu lang (248 Zeichen, erlaubt sind h\xF6"
                    "chstens 247)!\nDas Update wurde abgebrochen, es wurde keine Datei ver\xE4ndert.",
                    kErrorBox, kIdOk, false, false, false},
        RefusalCase{"DiskTooSmall", [](fake::FakePlatform& f) { f.files.SetFreeSpace(2); }, kFull,
                    "Auf dem Laufwerk von " + kDir + " ist nicht genug Platz frei!\nBen\xF6tigt werden 3 Bytes, frei "
                    "sind 2 Bytes.\nDas Update wurde abgebrochen, es wurde keine Datei ver\xE4ndert.",
                    kErrorBox, kIdOk, true, true, true},
        RefusalCase{"CatalogueFolderRefused",
                    [](fake::FakePlatform& f) { f.files.InjectFault(FileOp::CreateDirectory, kDir + "WBKatalog", 5); },
                    {{"WBKDaten.zip", Text("z")}},
                    "Keine Erlaubnis das Verzeichnis\n" + kDir + "WBKatalog\nanzulegen! Fehlernummer: 5\n"
                    "Installation wird abgebrochen!",
                    kAppBox, kIdOk, true, false, false},
        RefusalCase{"WindowsXp",
                    [](fake::FakePlatform& f) { f.system.SetVersion({5, 1, 2600, platform::kPlatformWin32Nt}); },
                    kFull, kOldWindowsText, kWindowsBox, kIdCancel, true, true, false},
        RefusalCase{"WindowsServer2003",
                    [](fake::FakePlatform& f) { f.system.SetVersion({5, 2, 3790, platform::kPlatformWin32Nt}); },
                    kFull, kOldWindowsText, kWindowsBox, kIdCancel, true, true, false},
        RefusalCase{"MainProgramReadOnly",
                    [](fake::FakePlatform& f) {
                      f.files.AddFile(kDir + "bin\\Kalmtor.exe", "old", platform::kAttributeReadOnly);
                      f.files.InjectFault(FileOp::SetAttributes, kDir + "bin\\KALMTOR.EXE", 5);
                    },
                    kFull,
                    "Keine Berechtigung die Datei " + kDir + "bin\\KALMTOR.EXE zu ersetzen, da schreibgesch\xFCtzt!\n"
                    "Ihre Benutzerechte reichen nicht aus, um den Schreibschutz aufzuheben! ",
                    kAppBox, kIdOk, true, true, true},
        RefusalCase{"NetworkWarningCancelled", [](fake::FakePlatform& f) { f.ui.SetNetworkWarningAnswer(kIdCancel); },
                    kFull, "", {}, kIdOk, true, true, true}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Tests the worker that cannot be started: the last step's message.
// Tests that a run interrupted between moving the main program aside and
// renaming its staged copy is put right before the network warning, in one
// box, so a user who then cancels the warning still has the previous version.
TEST_F(StartupSequenceTest, InterruptedRunIsRepairedBeforeTheNetworkWarning) {
  fake.files.AddFile(kDir + "bin\\KALMTOR.EXE.neu", "new kalmtor");
  fake.files.Move(kDir + "bin\\Kalmtor.exe", kDir + "~QuentaUpdate.alt\\0");
  fake.files.AddFile(JournalOf(kDir),
                     "QuentaUpdate-Journal 1\r\nSicherungen ~QuentaUpdate.alt 00000001 0000000000000002\r\nNeu bin\\KALMTOR.EXE.neu\r\n"
                     "Alt 0 00000080 bin\\Kalmtor.exe\r\nEnde\r\n");
  fake.ui.SetNetworkWarningAnswer(platform::kIdCancel);
  EXPECT_FALSE(Run({{"bin\\Kalmtor.exe", Text("neu")}}));
  EXPECT_EQ(runState.EndCode(), ExitCode::kCancelled);
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{std::string("Ein Update wurde unterbrochen.\n") + kRestoredText});
  EXPECT_TRUE(Warned());
  EXPECT_EQ(fake.files.Files(), (std::vector<std::string>{kDir + "bin\\Kalmtor.exe"}));
  EXPECT_EQ(fake.files.Contents(kDir + "bin\\Kalmtor.exe"), "old kalmtor");
}

// Tests that a repair that cannot finish ends the start-up with exit code 8
// before anything else is asked, the journal kept.
TEST_F(StartupSequenceTest, RepairThatCannotFinishEndsTheRun) {
  fake.files.AddFile(kDir + "Daten\\neu.dat", "new");
  fake.files.HoldOpen(kDir + "Daten\\neu.dat", platform::kGenericRead, 0);
  fake.files.AddFile(JournalOf(kDir),
                     "QuentaUpdate-Journal 1\r\nSicherungen ~QuentaUpdate.alt 00000001 0000000000000002\r\nNeu Daten\\neu.dat\r\nEnde\r\n");
  fake.ui.OnBox([](const UiEvent& box) -> std::optional<int> {
    if (box.caption == "Datei kopieren") return platform::kIdCancel;
    return std::nullopt;
  });
  EXPECT_FALSE(Run({{"bin\\Kalmtor.exe", Text("neu")}}));
  EXPECT_EQ(runState.EndCode(), ExitCode::kUndoIncomplete);
  EXPECT_EQ(fake.ui.Boxes().back().text, kUndoIncompleteText);
  EXPECT_FALSE(Warned());
  EXPECT_TRUE(fake.files.Exists(JournalOf(kDir)));
}

// Tests that the repair waits for the product programs as the update does,
// and when a silent run's /WAIT runs out while Kalmtor runs, still puts back
// what no program holds before the update goes on (whose own wait then
// gives up).
TEST_F(StartupSequenceTest, RepairWaitsForRunningPrograms) {
  fake.files.AddFile(kDir + "Daten\\neu.dat", "new");
  fake.files.AddFile(JournalOf(kDir),
                     "QuentaUpdate-Journal 1\r\nSicherungen ~QuentaUpdate.alt 00000001 0000000000000002\r\nNeu Daten\\neu.dat\r\nEnde\r\n");
  fake.processes.AddProcess({8, "Kalmtor.exe", true, true, -1, kDir + "bin\\Kalmtor.exe"});
  RunOptions options;
  options.silent = true;
  options.waitSeconds = 1;
  EXPECT_TRUE(Run({{"bin\\Kalmtor.exe", Text("neu")}}, true, &options));
  EXPECT_EQ(workerStarts_, 1);
  EXPECT_FALSE(fake.files.Exists(kDir + "Daten\\neu.dat"));
  EXPECT_FALSE(fake.files.Exists(JournalOf(kDir)));
  // The /WAIT second was waited out first.
  EXPECT_GE(fake.system.NowMs(), 1000u);
}

// Tests that once a silent run's /WAIT has run out, the repair still puts
// back what is free, asks nothing about a file Kalmtor holds (asking again
// would not free it) and ends with 4, the journal kept for that file.
TEST_F(StartupSequenceTest, RepairLeavesWhatRunningProgramsHold) {
  fake.files.AddFile(kDir + "Daten\\neu.dat", "new");
  fake.files.AddFile(kDir + "bin\\Neu.dll", "new");
  fake.files.HoldOpen(kDir + "bin\\Neu.dll", platform::kGenericRead, platform::kFileShareRead);
  fake.files.AddFile(JournalOf(kDir), "QuentaUpdate-Journal 1\r\nSicherungen ~QuentaUpdate.alt 00000001 "
                                      "0000000000000002\r\nNeu Daten\\neu.dat\r\nNeu bin\\Neu.dll\r\nEnde\r\n");
  fake.processes.AddProcess({8, "Kalmtor.exe", true, true, -1, kDir + "bin\\Kalmtor.exe"});
  RunOptions options;
  options.silent = true;
  options.waitSeconds = 1;
  EXPECT_FALSE(Run({{"bin\\Kalmtor.exe", Text("neu")}}, true, &options));
  EXPECT_EQ(runState.EndCode(), ExitCode::kProgramsRunning);
  EXPECT_EQ(workerStarts_, 0);
  EXPECT_FALSE(fake.files.Exists(kDir + "Daten\\neu.dat"));
  EXPECT_TRUE(fake.files.Exists(kDir + "bin\\Neu.dll"));
  EXPECT_TRUE(fake.files.Exists(JournalOf(kDir)));
  for (const UiEvent& box : fake.ui.Boxes()) EXPECT_NE(box.caption, "Datei kopieren");
}

// Tests that the repair's wait, which runs on the window's own thread, lets
// the window handle its messages between two looks instead of sleeping, and
// puts the file back once Kalmtor has ended.
TEST_F(StartupSequenceTest, RepairWaitLetsTheWindowHandleItsMessages) {
  InterruptedWhileKalmtorRuns(3);
  EXPECT_TRUE(Run({{"bin\\Kalmtor.exe", Text("neu")}}));
  EXPECT_FALSE(fake.ui.MessageWaits().empty());
  for (const std::uint32_t ms : fake.system.Sleeps()) EXPECT_LT(ms, 1000u) << "a pause slept on the window's thread";
  EXPECT_FALSE(fake.files.Exists(kDir + "Daten\\neu.dat"));
  EXPECT_FALSE(fake.files.Exists(JournalOf(kDir)));
}

// Tests that a close by the user while the repair waits ends the run with 7
// at once, nothing put back, the journal kept and nothing else asked.
TEST_F(StartupSequenceTest, CloseDuringTheRepairWaitEndsTheRun) {
  InterruptedWhileKalmtorRuns(-1);
  fake.ui.OnWaitHandlingMessages([this] { runState.RequestUserClose(); });
  EXPECT_FALSE(Run({{"bin\\Kalmtor.exe", Text("neu")}}));
  EXPECT_EQ(runState.EndCode(), ExitCode::kCancelled);
  EXPECT_EQ(fake.ui.MessageWaits().size(), 1u);
  EXPECT_EQ(workerStarts_, 0);
  EXPECT_FALSE(Warned());
  EXPECT_TRUE(fake.files.Exists(kDir + "Daten\\neu.dat"));
  EXPECT_TRUE(fake.files.Exists(JournalOf(kDir)));
}

TEST_F(StartupSequenceTest, WorkerThatCannotStartIsReported) {
  EXPECT_FALSE(Run(kFull, false));
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  EXPECT_EQ(fake.ui.Boxes()[0].text, "Cannot init Startthread");
  EXPECT_EQ(fake.ui.Boxes()[0].kind, UiEvent::Kind::DialogBox);
  EXPECT_EQ(fake.ui.Boxes()[0].caption, "<program>");
  EXPECT_EQ(fake.ui.ClosedWith(), kIdOk);
}

// Tests folders: existing ones count as created; one that cannot be made
// sets its skip flag; the DIN 18599 folder only when the payload asks.
TEST_F(StartupSequenceTest, FoldersThatExistCountAsCreatedAndFailuresSetSkipFlags) {
  fake.files.AddDirectory(kDir + "Dokumente");
  fake.files.AddDirectory(kDir + "PROJEKTE");
  fake.files.InjectFault(FileOp::CreateDirectory, kDir + "Fotoaufmass", 5);
  EXPECT_TRUE(Run({{"bin\\Kalmtor.exe", Text("neu")}, {"INSTALLDIN18599.txt", {}}}));
  EXPECT_EQ(g_bSkipDokumente, 0);
  EXPECT_EQ(g_bSkipFotoaufmass, 1);
  EXPECT_EQ(g_bSkipDin18599, 0);
  EXPECT_TRUE(fake.files.IsDirectory(kDir + "bin\\DIN18599"));
}

// Tests that a DIN 18599 folder that cannot be created skips its files again.
TEST_F(StartupSequenceTest, DinFolderThatCannotBeCreatedSkipsItsFilesAgain) {
  fake.files.InjectFault(FileOp::CreateDirectory, kDir + "bin\\DIN18599", 5);
  EXPECT_TRUE(Run({{"bin\\Kalmtor.exe", Text("neu")}, {"installdin18599", {}}}));
  EXPECT_EQ(g_bSkipDin18599, 1);
}

// Tests the small things: the marker file, a missing main program that
// passes the write test, a read-only one that a catalogue update ignores,
// and an unreadable version that stays 0 without a word.
TEST_F(StartupSequenceTest, MarkerFileIsNoticed) {
  fake.files.AddFile(kDir + "bin\\WBKUPDATE", "");
  EXPECT_TRUE(Run(kFull));
  EXPECT_EQ(dlg.m_bWbkUpdate, 1);
}

// Tests that a missing main program passes and its unreadable version stays 0.
TEST_F(StartupSequenceTest, MissingMainProgramPassesAndUnreadableVersionStaysZero) {
  fake.files.Delete(kDir + "bin\\Kalmtor.exe");
  EXPECT_TRUE(Run(kFull));
  EXPECT_EQ(dlg.m_dwMainFileVersionMS, 0u);
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

// Tests that a catalogue update ignores a main program that stays read-only.
TEST_F(StartupSequenceTest, CataloguePayloadIgnoresTheReadOnlyMainProgram) {
  fake.files.AddFile(kDir + "bin\\Kalmtor.exe", "old", platform::kAttributeReadOnly);
  fake.files.InjectFault(FileOp::SetAttributes, kDir + "bin\\KALMTOR.EXE", 5);
  EXPECT_TRUE(Run({{"WBKDaten.zip", Text("z")}}));
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

// Tests a failed version query: no Windows check and no listing method, but
// m_bNoProcessList stays 0.
TEST_F(StartupSequenceTest, FailedVersionQuerySkipsTheWindowsCheckAndTheProcessList) {
  fake.system.FailVersionQuery(true);
  fake.system.SetVersion({5, 1, 2600, platform::kPlatformWin32Nt});
  EXPECT_TRUE(Run(kFull));
  EXPECT_EQ(dlg.m_bNoProcessList, 0);
  EXPECT_EQ(dlg.m_hProcessLib, 0u);
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

// Tests that the main program held by another program gets the in-use
// prompt of the copy whether or not the Windows version could be read, and
// is replaced once it is free, never left half-written.
struct VersionQueryCase {
  const char* name;
  bool queryFails;
};

class HeldMainProgramTest : public StartupSequenceTest, public ::testing::WithParamInterface<VersionQueryCase> {};

// Tests that the copy prompts until the held main program is free, with or without a version.
TEST_P(HeldMainProgramTest, CopyWaitsUntilTheMainProgramIsFree) {
  fake.system.FailVersionQuery(GetParam().queryFails);
  const int token = fake.files.HoldOpen(kDir + "bin\\KALMTOR.EXE", platform::kGenericRead | platform::kGenericWrite, 0);
  int prompts = 0;
  fake.ui.OnBox([&](const UiEvent& box) -> std::optional<int> {
    if (box.caption != "Kalmtor-Update") return std::nullopt;
    if (++prompts == 2) fake.files.Release(token);
    return kIdOk;
  });
  block = MakeContainer({{"Hilfe\\a.html", Text("hilfe")}, {"bin\\Kalmtor.exe", Text("neu")}});
  OpenedPayload payload;
  payload.packed = true;
  std::string reason;
  ASSERT_TRUE(PayloadContainer::Open(block.data(), block.size(), payload.container, reason)) << reason;
  int workerExit = -2;
  EXPECT_TRUE(RunStartupSequence(dlg, fake.platform, payload, runState, log, [&] {
    workerExit = RunWorker(dlg, RunOptions{}, runState, fake.platform, payload, log);
    return true;
  }));
  EXPECT_EQ(workerExit, 0);
  EXPECT_EQ(prompts, 2);
  EXPECT_EQ(fake.files.Contents(kDir + "bin\\KALMTOR.EXE"), "neu");
}

INSTANTIATE_TEST_SUITE_P(VersionQueries, HeldMainProgramTest,
                         ::testing::Values(VersionQueryCase{"Known", false}, VersionQueryCase{"Fails", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests that the start-up counts the space the copy will really need: the
// entries of a folder that could not be created are left out, the DIN18599
// entries a payload asks for are counted, exactly as the copy counts them.
struct SpaceCase {
  const char* name;
  std::function<void(fake::FakePlatform&)> arrange;
  std::vector<TestEntry> entries;
  std::uint64_t freeBytes;
  bool starts;
};

class StartupSpaceTest : public StartupSequenceTest, public ::testing::WithParamInterface<SpaceCase> {};

// Tests that the space check counts exactly the entries the copy will write.
TEST_P(StartupSpaceTest, CountsWhatTheCopyWrites) {
  GetParam().arrange(fake);
  fake.files.SetFreeSpace(GetParam().freeBytes);
  EXPECT_EQ(Run(GetParam().entries), GetParam().starts);
  EXPECT_EQ(workerStarts_, GetParam().starts ? 1 : 0);
  EXPECT_EQ(fake.ui.Boxes().empty(), GetParam().starts);
}

const std::vector<TestEntry> kWithDocuments = {{"bin\\Kalmtor.exe", Text("neu")},
                                               {"Dokumente\\Handbuch.pdf", Text("0123456789")}};
const std::vector<TestEntry> kWithDin = {{"bin\\Kalmtor.exe", Text("neu")},
                                         {"bin\\DIN18599\\InstallDIN18599.dat", Text("0123456789")}};

INSTANTIATE_TEST_SUITE_P(
    Flags, StartupSpaceTest,
    ::testing::Values(
        SpaceCase{"SkippedDocumentsDoNotCount",
                  [](fake::FakePlatform& f) { f.files.InjectFault(FileOp::CreateDirectory, kDir + "Dokumente", 5); },
                  kWithDocuments, 3, true},
        SpaceCase{"WrittenDocumentsCount", [](fake::FakePlatform&) {}, kWithDocuments, 12, false},
        SpaceCase{"RequestedDinFilesCount", [](fake::FakePlatform&) {}, kWithDin, 12, false},
        SpaceCase{"RequestedDinFilesFit", [](fake::FakePlatform&) {}, kWithDin, 13, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests a broken payload: refused in the error box before the first folder.
TEST_F(StartupSequenceTest, RefusedPayloadIsReportedBeforeAnyFolderIsCreated) {
  OpenedPayload payload;
  payload.packed = true;
  payload.refusal = "Das Update-Paket ist besch\xE4""digt: mehr als 300 Eintr\xE4ge (301)!";
  EXPECT_FALSE(RunStartupSequence(dlg, fake.platform, payload, runState, log, [] { return true; }));
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  EXPECT_EQ(fake.ui.Boxes()[0].caption, "Fehler");
  EXPECT_EQ(fake.ui.Boxes()[0].text, payload.refusal);
  EXPECT_EQ(fake.ui.ClosedWith(), kIdOk);
  EXPECT_FALSE(fake.files.Exists(kDir + "PROJEKTE"));
}

}  // namespace
