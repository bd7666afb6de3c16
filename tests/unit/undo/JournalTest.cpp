// Tests of the journal: every failure of the pass leaves the previous tree,
// an undo that cannot finish keeps the journal for the next start, a run
// killed at any point is put right by the next start, and a planted journal
// is not acted on.
#include "undo/Journal.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/ProcessDetection.h"
#include "core/RunState.h"
#include "install/WorkerRun.h"
#include "payload/ContainerBytes.h"
#include "platform/fake/FakePlatform.h"
#include "undo/Repair.h"
#include "undo/Rollback.h"
#include "undo/Safekeeping.h"

namespace {

using fake::FileOp;
using fake::UiEvent;

using namespace installed;
const std::string kKernel = kDir + "bin\\Kernel.dll";
const std::string kData = kDir + "Daten\\a.dat";
const std::string kReadOnly = kDir + "Daten\\ro.dat";
const std::string kDeep = kDir + "Daten\\Neu\\Tief\\b.dat";
const std::string kJournal = "C:\\Windows\\Logs\\QuentaUpdate\\" + JournalFileName(kDir);

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// An installed product with a read-only file and a staging file an earlier
// run left behind, and an update that replaces data files first, creates a
// folder chain, then writes under bin.
class JournalTest : public InstalledProductTest {
 protected:
  void SetUp() override {
    g_bSkipDin18599 = 0;
    dlg.m_bWbkUpdate = 1;  // the pass alone, no actions after it
    fake.files.AddFile(kKernel, "old kernel");
    fake.files.AddFile(kMainStaging, "stale staging");
    fake.files.AddFile(kData, "old a");
    fake.files.AddFile(kReadOnly, "old ro", platform::kAttributeReadOnly | 0x20);
    before = fake.files.Tree(kDir);
  }

 public:
  int Run() {
    return RunWorkerOn({{"Daten\\a.dat", Text("new a")},
                        {"Daten\\ro.dat", Text("new ro")},
                        {"Daten\\Neu\\Tief\\b.dat", Text("new b")},
                        {"bin\\Kalmtor.exe", Text("new kalmtor")},
                        {"bin\\Ostrel.exe", Text("new ostrel")},
                        {"bin\\Kernel.dll", Text("new kernel")},
                        {"Hilfe\\c.html", Text("new c")}});
  }

  void AnswerRetryPrompts(int answer) {
    fake.ui.OnBox([answer](const UiEvent& box) -> std::optional<int> {
      if (box.caption == "Datei kopieren") return answer;
      return std::nullopt;
    });
  }

  std::vector<std::string> before;
};

// Tests that a run that goes through flushes its journal once before the
// first change, flushes every new file before it marks the journal done,
// and leaves neither journal nor backups.
TEST_F(JournalTest, JournalIsFlushedBeforeTheFirstChangeAndGoneAfterSuccess) {
  EXPECT_EQ(Run(), 0);
  const auto& calls = fake.files.Log();
  const auto flush = std::find(calls.begin(), calls.end(), "flush " + kJournal);
  const auto firstMove = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.rfind("move " + kDir, 0) == 0 || call.rfind("mkdir " + kDir, 0) == 0;
  });
  ASSERT_NE(flush, calls.end());
  EXPECT_LT(flush, firstMove);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "flush " + kJournal), 2) << "the journal once, its done mark once";
  // The done mark lets the backups go: the new files are on the disk first.
  const auto doneFlush = std::find(calls.rbegin(), calls.rend(), "flush " + kJournal).base() - 1;
  for (const std::string& written : {kMainStaging, kReadOnly})
    EXPECT_LT(std::find(calls.begin(), calls.end(), "flush " + written), doneFlush) << written;
  EXPECT_EQ(fake.files.Contents(kMainExe), "new kalmtor");
  EXPECT_EQ(fake.files.Contents(kReadOnly), "new ro");
  EXPECT_FALSE(fake.files.Exists(kJournal));
  EXPECT_FALSE(fake.files.Exists(kDir + kBackupFolderName));
  EXPECT_FALSE(fake.files.Exists(kMainStaging));
}

// Tests that the journal of a run still going is no journal to repair for
// another Updater started meanwhile: the run holds it open, the other finds
// it held and moves nothing, and the run goes through.
TEST_F(JournalTest, JournalOfARunStillGoingIsLeftAlone) {
  std::optional<RepairOutcome> other;
  std::vector<std::string> seenByOther;
  fake.files.OnCall([&](const std::string& call) {
    if (other || call != "write " + kDeep) return;
    RunLog otherLog(fake.files, fake.system, "");
    seenByOther = fake.files.Tree(kDir);
    other = RepairInterruptedRun(fake.platform, kDir, otherLog);
    EXPECT_EQ(fake.files.Tree(kDir), seenByOther);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(other, RepairOutcome::Refused);
  EXPECT_EQ(fake.files.Contents(kData), "new a");
  EXPECT_FALSE(fake.files.Exists(kJournal));
}

// Every way the pass ends after its journal was written, and the one before.
struct AbortRow {
  const char* name;
  std::function<void(JournalTest&)> arrange;
  bool journalWritten;  // the failure came after the journal: undone, exit code 2
};

class PassAbortTest : public JournalTest, public ::testing::WithParamInterface<AbortRow> {};

// Tests that each failure leaves exactly the previous tree and says so.
TEST_P(PassAbortTest, LeavesExactlyThePreviousTree) {
  AnswerRetryPrompts(platform::kIdCancel);
  GetParam().arrange(*this);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(fake.files.Tree(kDir), before);
  const std::vector<UiEvent> boxes = fake.ui.Boxes();
  ASSERT_FALSE(boxes.empty());
  if (GetParam().journalWritten) {
    EXPECT_EQ(runState.EndCode(), ExitCode::kIncomplete);
    EXPECT_EQ(boxes.back().text, kRestoredText);
  } else {
    EXPECT_EQ(runState.EndCode(), ExitCode::kRefused);
    EXPECT_EQ(boxes.back().caption, "Fehler");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PassAbortTest,
    ::testing::Values(
        AbortRow{"JournalNotWritten",
                 [](JournalTest& t) { t.fake.files.InjectFault(FileOp::Flush, kJournal, platform::kErrorDiskFull); },
                 false},
        AbortRow{"ReadOnlyStays",
                 [](JournalTest& t) { t.fake.files.InjectFault(FileOp::SetAttributes, kReadOnly, 5); }, true},
        AbortRow{"StagingNotCreated", [](JournalTest& t) { t.fake.files.InjectFault(FileOp::Open, kMainStaging, 5); },
                 true},
        AbortRow{"StagingNotWritten",
                 [](JournalTest& t) { t.fake.files.InjectFault(FileOp::Write, kSecondStaging, 112); }, true},
        AbortRow{"StagingShort", [](JournalTest& t) { t.fake.files.InjectShortWrite(kSecondStaging, 1); }, true},
        AbortRow{"CreationUnderBin", [](JournalTest& t) { t.fake.files.InjectFault(FileOp::Open, kKernel, 5); },
                 true},
        AbortRow{"WriteUnderBinCancelled",
                 [](JournalTest& t) { t.fake.files.InjectFault(FileOp::Write, kKernel, 112); }, true},
        AbortRow{"HeldUnderBinCancelled",
                 [](JournalTest& t) { t.fake.files.HoldOpen(kKernel, platform::kGenericRead, 0); }, true},
        AbortRow{"OrdinaryShort", [](JournalTest& t) { t.fake.files.InjectShortWrite(kDeep, 2); }, true},
        AbortRow{"MainNotRenamed", [](JournalTest& t) { t.fake.files.InjectFault(FileOp::Move, kMainStaging, 5); },
                 true},
        AbortRow{"SecondNotMovedAside",
                 [](JournalTest& t) { t.fake.files.InjectFault(FileOp::Move, kSecondExe, 5); }, true},
        AbortRow{"UnexpectedException",
                 [](JournalTest& t) {
                   int writes = 0;
                   t.fake.files.OnWrite([writes]() mutable {
                     if (++writes == 5) throw std::runtime_error("out of memory");
                   });
                 },
                 true}),
    [](const ::testing::TestParamInfo<AbortRow>& info) { return info.param.name; });

// Tests that the folders the start-up created go with a failed update when
// they are empty, and one that holds a file of someone else's stays.
TEST_F(JournalTest, FoldersOfTheStartUpAreRemovedWhenEmpty) {
  fake.files.AddDirectory(kDir + "PROJEKTE");
  fake.files.AddDirectory(kDir + "Dokumente");
  dlg.m_astrCreatedFolders = {"PROJEKTE", "Dokumente"};
  fake.files.InjectFault(FileOp::Open, kKernel, 5);
  fake.ui.OnBox([&](const UiEvent& box) -> std::optional<int> {
    if (box.caption == "Fehler") fake.files.AddFile(kDir + "Dokumente\\Brief.doc", "someone's letter");
    return std::nullopt;
  });
  EXPECT_EQ(Run(), -1);
  EXPECT_FALSE(fake.files.Exists(kDir + "PROJEKTE"));
  EXPECT_EQ(fake.files.Contents(kDir + "Dokumente\\Brief.doc"), "someone's letter");
}

// Tests that an old file the mover could not put aside ahead of the copy is
// put aside by the copy itself, so a later failure still gives it back.
TEST_F(JournalTest, AFileTheMoverLeftIsPutAsideByTheCopy) {
  fake.files.InjectFault(FileOp::Move, kData, platform::kErrorSharingViolation, 1);
  fake.files.InjectFault(FileOp::Move, kMainStaging, 5);
  AnswerRetryPrompts(platform::kIdCancel);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(std::count(fake.files.Log().begin(), fake.files.Log().end(), "move " + kData), 2);
  EXPECT_EQ(fake.files.Tree(kDir), before);
}

// Where the run learns how the folder spells an old file's name: its
// folder's listing, or a search for the file where the listing fails.
class SpellingTest : public JournalTest, public ::testing::WithParamInterface<FileOp> {};

// Tests that an undo gives the old executable back as "Kalmtor.exe", not as
// the payload's "KALMTOR.EXE", whichever of the two sources fails.
TEST_P(SpellingTest, UndoGivesOldFilesTheirOwnSpelling) {
  fake.files.InjectFault(GetParam(), "", platform::kErrorAccessDenied);
  fake.files.InjectFault(FileOp::Move, kMainStaging, 5);
  AnswerRetryPrompts(platform::kIdCancel);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(fake.files.Tree(kDir), before);
}

INSTANTIATE_TEST_SUITE_P(EitherSourceFails, SpellingTest, ::testing::Values(FileOp::ListFolder, FileOp::FindFile),
                         [](const ::testing::TestParamInfo<FileOp>& info) {
                           return info.param == FileOp::ListFolder ? "ListingFails" : "SearchFails";
                         });

// Tests that an undo that cannot put a file back says so, keeps the journal,
// ends with exit code 8, and that the next start then finishes it.
TEST_F(JournalTest, UndoThatCannotFinishKeepsTheJournalForTheNextStart) {
  fake.files.InjectFault(FileOp::Open, kKernel, 5);
  int holder = 0;
  // While the error box is open another program opens a file the run wrote.
  fake.ui.OnBox([&](const UiEvent& box) -> std::optional<int> {
    if (box.caption == "Fehler" && holder == 0) holder = fake.files.HoldOpen(kData, platform::kGenericRead, 0);
    if (box.caption == "Datei kopieren") return platform::kIdCancel;
    return std::nullopt;
  });
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(runState.EndCode(), ExitCode::kUndoIncomplete);
  EXPECT_EQ(fake.ui.Boxes().back().text, kUndoIncompleteText);
  EXPECT_TRUE(fake.files.Exists(kJournal));
  EXPECT_EQ(fake.files.Contents(kData), "new a");

  fake.files.Release(holder);
  EXPECT_EQ(RepairInterruptedRun(fake.platform, kDir, log), RepairOutcome::Restored);
  EXPECT_EQ(fake.files.Tree(kDir), before);
}

// Tests that a backup the next start cannot look at is not taken for none:
// the repair keeps it and the journal, and a later start puts it back.
TEST_F(JournalTest, BackupThatCannotBeLookedAtIsKeptForTheNextStart) {
  fake::FakeFileSystem killed;
  bool taken = false;
  fake.files.OnCall([&](const std::string& call) {
    if (!taken && call == "write " + kData) {
      killed = fake.files;
      taken = true;
    }
  });
  ASSERT_EQ(Run(), 0);
  ASSERT_TRUE(taken);
  fake.files = killed;
  fake.files.OnCall({});
  fake.files.DropOwnHandles();
  std::string backup;
  for (const std::string& file : fake.files.Files())
    if (file.rfind(kDir + kBackupFolderName, 0) == 0 && fake.files.Contents(file) == "old a") backup = file;
  ASSERT_FALSE(backup.empty()) << "the old file was not in its slot";
  fake.files.InjectFault(FileOp::GetAttributes, backup, platform::kErrorAccessDenied, 1);
  AnswerRetryPrompts(platform::kIdCancel);

  EXPECT_EQ(RepairInterruptedRun(fake.platform, kDir, log), RepairOutcome::Incomplete);
  EXPECT_EQ(fake.files.Contents(backup), "old a");
  EXPECT_TRUE(fake.files.Exists(kJournal));
  EXPECT_EQ(RepairInterruptedRun(fake.platform, kDir, log), RepairOutcome::Restored);
  EXPECT_EQ(fake.files.Tree(kDir), before);
}

// Tests that a copy into a backup slot cut short in the run itself (its
// rename and its removal failed) goes with the backups once the run is done.
TEST_F(JournalTest, CopyCutShortInTheRunGoesWithTheBackups) {
  const int holder = fake.files.HoldOpen(kData, platform::kGenericRead, platform::kFileShareRead);
  AnswerRetryPrompts(platform::kIdCancel);
  std::string copying;
  fake.files.OnCall([&](const std::string& call) {
    const std::string move = "move " + kDir + kBackupFolderName;
    if (!copying.empty() || call.rfind(move, 0) != 0 || !call.ends_with(".copy")) return;
    copying = call.substr(5);
    fake.files.InjectFault(FileOp::Move, copying, platform::kErrorAccessDenied, 1);
    fake.files.InjectFault(FileOp::Delete, copying, platform::kErrorAccessDenied, 1);
  });
  Run();
  ASSERT_FALSE(copying.empty()) << "the held file was never copied aside";
  fake.files.Release(holder);
  EXPECT_EQ(fake.files.Contents(kData), "old a") << "passed over, the old file stays";
  EXPECT_FALSE(fake.files.Exists(copying));
  EXPECT_FALSE(fake.files.Exists(kDir + kBackupFolderName));
  EXPECT_FALSE(fake.files.Exists(kJournal));
}

// Tests that the next start after a run killed once it was done removes
// copies cut short beside any backup slot: it cannot know which ones the
// killed run made.
TEST_F(JournalTest, RepairRemovesCopiesCutShortBesideAnySlot) {
  fake::FakeFileSystem killed;
  bool taken = false;
  fake.files.OnCall([&](const std::string& call) {
    if (!taken && call.rfind("delete " + kDir + kBackupFolderName, 0) == 0) {
      killed = fake.files;
      taken = true;
    }
  });
  ASSERT_EQ(Run(), 0);
  ASSERT_TRUE(taken);
  const std::vector<std::string> updated = fake.files.Tree(kDir);
  fake.files = killed;
  fake.files.OnCall({});
  fake.files.DropOwnHandles();
  int planted = 0;
  for (const std::string& file : fake.files.Files())
    if (file.rfind(kDir + kBackupFolderName, 0) == 0 && ++planted) fake.files.AddFile(file + ".copy", "cut short");
  ASSERT_GT(planted, 0);

  EXPECT_EQ(RepairInterruptedRun(fake.platform, kDir, log), RepairOutcome::Finished);
  EXPECT_EQ(fake.files.Tree(kDir), updated);
  EXPECT_FALSE(fake.files.Exists(kJournal));
}

// A run killed right before one call of the file system (its log line),
// and what the next start finds.
struct KillRow {
  const char* name;
  std::string call;     // the kill comes before the first call that begins with this
  int occurrence;       // ... the n-th such call
  RepairOutcome outcome;
  bool newVersion;      // the next start keeps the new version
};

class KilledRunTest : public JournalTest, public ::testing::WithParamInterface<KillRow> {};

// Tests that the next start puts a killed run right: the previous tree, or
// the new one once the journal was marked done.
TEST_P(KilledRunTest, NextStartRepairsIt) {
  const KillRow& row = GetParam();
  fake::FakeFileSystem killed;
  int seen = 0;
  fake.files.OnCall([&](const std::string& call) {
    if (call.rfind(row.call, 0) == 0 && ++seen == row.occurrence) killed = fake.files;
  });
  ASSERT_EQ(Run(), 0);
  ASSERT_GE(seen, row.occurrence) << "the run never made that call";
  const std::vector<std::string> updated = fake.files.Tree(kDir);

  fake.files = killed;
  fake.files.OnCall({});
  fake.files.DropOwnHandles();
  EXPECT_EQ(RepairInterruptedRun(fake.platform, kDir, log), row.outcome);
  EXPECT_EQ(fake.files.Tree(kDir), row.newVersion ? updated : before);
  EXPECT_EQ(RepairInterruptedRun(fake.platform, kDir, log), RepairOutcome::NothingFound);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, KilledRunTest,
    ::testing::Values(KillRow{"WhileWritingTheJournal", "write " + kJournal, 1, RepairOutcome::CutShort, false},
                      KillRow{"BeforeTheFirstChange", "move " + kData, 1, RepairOutcome::Restored, false},
                      KillRow{"MidCopy", "write " + kDeep, 1, RepairOutcome::Restored, false},
                      KillRow{"BetweenTheRenames", "move " + kMainStaging, 1, RepairOutcome::Restored, false},
                      KillRow{"AfterTheRenameStage", "write " + kJournal, 2, RepairOutcome::Restored, false},
                      KillRow{"WhenDone", "delete " + kDir + kBackupFolderName, 1, RepairOutcome::Finished, true}),
    [](const ::testing::TestParamInfo<KillRow>& info) { return info.param.name; });

// Journals the elevated Updater must not act on: one of ours would never
// name these.
struct PlantedRow {
  const char* name;
  std::string text;
};

class PlantedJournalTest : public JournalTest, public ::testing::WithParamInterface<PlantedRow> {};

// Tests that a journal naming anything outside the installation folder, or
// not understood, moves nothing.
TEST_P(PlantedJournalTest, IsNotActedOn) {
  fake.files.AddFile("C:\\Windows\\system32\\kernel32.dll", "system");
  fake.files.AddFile(kDir + "~QuentaUpdate.alt\\0", "planted");
  fake.files.AddFile(kJournal, GetParam().text);
  const std::vector<std::string> planted = fake.files.Tree("C:");
  EXPECT_EQ(RepairInterruptedRun(fake.platform, kDir, log), RepairOutcome::Refused);
  EXPECT_EQ(fake.files.Tree("C:"), planted);
}

std::string Planted(const std::string& backupFolder, const std::string& step) {
  return "QuentaUpdate-Journal 1\r\nSicherungen " + backupFolder + " 00000001 0000000000000002\r\n" + step +
         "\r\nEnde\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Journals, PlantedJournalTest,
    ::testing::Values(
        PlantedRow{"ParentFolder", Planted("~QuentaUpdate.alt", "Alt 0 00000020 ..\\..\\Windows\\system32\\kernel32.dll")},
        PlantedRow{"DriveLetter", Planted("~QuentaUpdate.alt", "Alt 0 00000020 C:\\Windows\\system32\\kernel32.dll")},
        PlantedRow{"Rooted", Planted("~QuentaUpdate.alt", "Neu \\Windows\\system32\\kernel32.dll")},
        PlantedRow{"Network", Planted("~QuentaUpdate.alt", "Neu \\\\server\\share\\x.dll")},
        PlantedRow{"InnerParent", Planted("~QuentaUpdate.alt", "Neu bin\\..\\..\\x.dll")},
        PlantedRow{"SlashParent", Planted("~QuentaUpdate.alt", "Neu bin/../../x.dll")},
        PlantedRow{"Device", Planted("~QuentaUpdate.alt", "Neu bin\\nul.txt")},
        PlantedRow{"BackupsOutside", Planted("..\\..\\Windows", "Alt 0 00000020 bin\\Kernel.dll")},
        PlantedRow{"BackupsNotOurs", Planted("bin", "Alt 0 00000020 bin\\Kernel.dll")},
        PlantedRow{"CadBackupWithFolder", Planted("~QuentaUpdate.alt", "CAD 4 ..\\x User2024")},
        PlantedRow{"SlotNotANumber", Planted("~QuentaUpdate.alt", "Alt -1 00000020 bin\\Kernel.dll")},
        PlantedRow{"UnknownLine", Planted("~QuentaUpdate.alt", "Loeschen bin\\Kernel.dll")},
        PlantedRow{"OtherHeader", "QuentaUpdate-Journal 2\r\nSicherungen ~QuentaUpdate.alt\r\nEnde\r\n"}),
    [](const ::testing::TestParamInfo<PlantedRow>& info) { return info.param.name; });

// Tests that the journal's text reads back as it was written, the done
// line included, and that a last line without its line end is dropped.
TEST(JournalFormatTest, ReadsBackWhatItWrites) {
  Journal journal;
  journal.steps = {JournalStep{JournalStep::Kind::NewFolder, "Daten\\Neu", 0, 0, 0, ""},
                   JournalStep{JournalStep::Kind::NewFile, "Daten\\Neu\\b c.dat", 0, 0, 0, ""},
                   JournalStep{JournalStep::Kind::OldFile, "bin\\Kernel.dll", 0x21, 2, 0, ""},
                   JournalStep{JournalStep::Kind::CadBackup, "User2024.03.05_14.05.09", 0, 0, 4,
                               "DB_main2024.03.05_14.05.09"}};
  journal.complete = true;
  journal.done = true;
  std::string reason;
  const std::optional<Journal> read = ParseJournal(FormatJournal(journal), reason);
  ASSERT_TRUE(read) << reason;
  EXPECT_EQ(FormatJournal(*read), FormatJournal(journal));
  EXPECT_TRUE(read->done);
  EXPECT_EQ(read->steps[2].attributes, 0x21u);
  EXPECT_EQ(read->steps[3].mainBackup, "DB_main2024.03.05_14.05.09");

  journal.done = false;
  const std::string cut = FormatJournal(journal) + "Fert";
  const std::optional<Journal> cutRead = ParseJournal(cut, reason);
  ASSERT_TRUE(cutRead) << reason;
  EXPECT_FALSE(cutRead->done);
  EXPECT_TRUE(cutRead->complete);
}

// Tests that data a power cut zero-filled reads as never written: a whole
// journal as cut short before its first change, a done line as missing.
TEST(JournalFormatTest, ZeroFilledEndReadsAsNotWritten) {
  Journal journal;
  journal.backupFolder = "~QuentaUpdate.alt";
  journal.steps = {JournalStep{JournalStep::Kind::OldFile, "bin\\Kernel.dll", 0x20, 0, 0, ""}};
  journal.complete = true;
  const std::string text = FormatJournal(journal);
  std::string reason;
  const std::optional<Journal> whole = ParseJournal(std::string(text.size(), '\0'), reason);
  ASSERT_TRUE(whole) << reason;
  EXPECT_FALSE(whole->complete);
  EXPECT_TRUE(whole->steps.empty());
  EXPECT_TRUE(whole->backupFolder.empty());

  const std::optional<Journal> doneLost = ParseJournal(text + std::string(8, '\0'), reason);
  ASSERT_TRUE(doneLost) << reason;
  EXPECT_TRUE(doneLost->complete);
  EXPECT_FALSE(doneLost->done);
}

}  // namespace
