// Tests of the elevated Updater against a user who can write the
// installation folder: links and second names planted before the run or
// swapped in while it runs, backup folder names taken, journals planted or
// squatted. Whatever the outcome, nothing outside the installation folder
// changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "core/ExitCode.h"
#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/ProcessDetection.h"
#include "install/PlainFolders.h"
#include "install/Repair.h"
#include "install/Safekeeping.h"
#include "install/WorkerRun.h"

namespace {

using installed::kDir;
const std::string kOutside = "C:\\Draussen";
const std::string kVictim = kOutside + "\\opfer.txt";
const std::string kJournalFolder = "C:\\Windows\\Logs\\QuentaUpdate";
const std::string kJournal = kJournalFolder + "\\" + JournalFileName(kDir);

// An installation with data and help files, a folder outside it that a
// user wants changed, and an update that replaces the data files and
// creates a folder chain.
class LinkAttackTest : public InstalledProductTest {
 protected:
  LinkAttackTest() : InstalledProductTest(kDir, false) {}

  void SetUp() override {
    g_bSkipDin18599 = 0;
    dlg.m_bWbkUpdate = 1;  // the pass alone
    fake.files.AddFile(kDir + "Daten\\a.dat", "old a");
    fake.files.AddFile(kDir + "Hilfe\\h.html", "old h");
    fake.files.AddFile(kVictim, "victim");
    fake.files.AddFile(kOutside + "\\a.dat", "outside a");
    fake.files.SetOwner(kOutside, fake::Owner::User, true);
  }

  ExitCode Run() { return RunOnce(run); }

  ExitCode RunOnce(RunState& state) {
    RunWorkerWith(fake, dlg, state, {{"Daten\\a.dat", TextBytes("new a")},
                                      {"Daten\\Neu\\Tief\\b.dat", TextBytes("new b")},
                                      {"Hilfe\\h.html", TextBytes("new h")}},
                  block, log);
    return state.EndCode();
  }

  RunState run;
};

// A plant in the installation folder before the run.
struct PlantRow {
  const char* name;
  std::function<void(fake::FakeFileSystem&)> plant;
};

class PlantedLinkTest : public LinkAttackTest, public ::testing::WithParamInterface<PlantRow> {};

// Tests that a link or a second name below the installation folder refuses
// the update with its own exit code before anything is changed.
TEST_P(PlantedLinkTest, RefusesBeforeTheFirstChange) {
  GetParam().plant(fake.files);
  const std::vector<std::string> before = fake.files.Tree("C:\\Programme");
  const std::vector<std::string> outside = fake.files.Tree(kOutside);
  EXPECT_EQ(Run(), ExitCode::kLinkInInstallation);
  EXPECT_EQ(fake.files.Tree("C:\\Programme"), before);
  EXPECT_EQ(fake.files.Tree(kOutside), outside);
  EXPECT_FALSE(fake.files.Exists(kJournal));
  ASSERT_FALSE(fake.ui.Boxes().empty());
  EXPECT_NE(fake.ui.Boxes().back().text.find("Verknüpfung"), std::string::npos) << fake.ui.Boxes().back().text;
}

INSTANTIATE_TEST_SUITE_P(
    Plants, PlantedLinkTest,
    ::testing::Values(
        PlantRow{"FolderIsAJunction",
                 [](fake::FakeFileSystem& files) { files.SwapForLink(kDir + "Hilfe", kOutside); }},
        PlantRow{"FolderOnTheWayIsAJunction",
                 [](fake::FakeFileSystem& files) {
                   files.AddLink(kDir + "Daten\\Neu", kOutside);
                 }},
        PlantRow{"FileIsASymbolicLink",
                 [](fake::FakeFileSystem& files) { files.SwapForLink(kDir + "Daten\\a.dat", kVictim); }},
        PlantRow{"InstallationFolderIsAJunction",
                 [](fake::FakeFileSystem& files) {
                   files.AddFile("C:\\Echt\\Kalmtor\\bin\\Kalmtor.exe", "old kalmtor");
                   files.SwapForLink("C:\\Programme\\Kalmtor", "C:\\Echt\\Kalmtor");
                 }}),
    [](const ::testing::TestParamInfo<PlantRow>& info) { return info.param.name; });

// Tests that an administrator's policy value lets a link below the
// installation folder through, and that a value a user could write does not.
TEST_F(LinkAttackTest, OnlyTheAdministratorsPolicyAllowsALink) {
  fake.files.SwapForLink(kDir + "Hilfe", kOutside);
  fake.registry.SetDword("SOFTWARE\\Kelvara GmbH\\Kalmtor\\Update", kLinksPolicyValue, 1);
  EXPECT_EQ(Run(), ExitCode::kLinkInInstallation);

  RunState again;
  fake.registry.SetDword(kLinksPolicyKey, kLinksPolicyValue, 1);
  EXPECT_EQ(RunOnce(again), ExitCode::kUpdated);
  EXPECT_EQ(fake.files.Contents(kOutside + "\\h.html"), "new h");
}

// A swap a user tries at one call of the run, and whether Windows lets it.
struct SwapRow {
  const char* name;
  std::string call;  // the swap comes right before this call
  std::string swapped;
};

class SwapDuringRunTest : public LinkAttackTest, public ::testing::WithParamInterface<SwapRow> {};

// Tests that a folder checked before the first change cannot be replaced by
// a link afterwards: the run holds it, the swap fails, the update goes
// through and nothing outside changes.
TEST_P(SwapDuringRunTest, IsRefusedByTheHold) {
  const std::vector<std::string> outside = fake.files.Tree(kOutside);
  std::optional<bool> swapped;
  fake.files.OnCall([&](const std::string& call) {
    if (swapped || call.rfind(GetParam().call, 0) != 0) return;
    swapped = fake.files.SwapForLink(GetParam().swapped, kOutside);
  });
  EXPECT_EQ(Run(), ExitCode::kUpdated);
  ASSERT_TRUE(swapped.has_value()) << "the run never made that call";
  EXPECT_FALSE(*swapped);
  EXPECT_EQ(fake.files.Tree(kOutside), outside);
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\a.dat"), "new a");
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SwapDuringRunTest,
    ::testing::Values(SwapRow{"DataFolderBeforeItsMoveAside", "move " + kDir + "Daten\\a.dat", kDir + "Daten"},
                      SwapRow{"BackupFolderBeforeTheFirstMove", "move " + kDir + "Daten\\a.dat",
                              kDir + "~QuentaUpdate.alt"},
                      SwapRow{"CreatedFolderBeforeItsFile", "open " + kDir + "Daten\\Neu\\Tief\\b.dat",
                              kDir + "Daten\\Neu\\Tief"},
                      SwapRow{"BackupFolderBeforeTheBackupsGo", "delete " + kDir + "~QuentaUpdate.alt",
                              kDir + "~QuentaUpdate.alt"}),
    [](const ::testing::TestParamInfo<SwapRow>& info) { return info.param.name; });

// Tests that backup folder names a user took (a folder with files, a file,
// a link outside) are passed by: the run makes a new folder under a free
// name and leaves what was planted as it was.
TEST_F(LinkAttackTest, TakenBackupFolderNamesArePassedBy) {
  fake.files.AddFile(kDir + "~QuentaUpdate.alt\\2", "planted backup");
  fake.files.SetOwner(kDir + "~QuentaUpdate.alt", fake::Owner::User, true);
  fake.files.AddFile(kDir + "~QuentaUpdate.alt.2", "a file");
  fake.files.AddLink(kDir + "~QuentaUpdate.alt.3", kOutside);
  const std::vector<std::string> outside = fake.files.Tree(kOutside);
  std::string journal;
  fake.files.OnCall([&](const std::string& call) {
    if (journal.empty() && call.rfind("move ", 0) == 0) journal = fake.files.Contents(kJournal);
  });
  EXPECT_EQ(Run(), ExitCode::kUpdated);
  EXPECT_NE(journal.find("Sicherungen ~QuentaUpdate.alt.4 "), std::string::npos) << journal;
  EXPECT_EQ(fake.files.Contents(kDir + "~QuentaUpdate.alt\\2"), "planted backup");
  EXPECT_EQ(fake.files.Contents(kDir + "~QuentaUpdate.alt.2"), "a file");
  EXPECT_TRUE(fake.files.IsLink(kDir + "~QuentaUpdate.alt.3"));
  EXPECT_FALSE(fake.files.Exists(kDir + "~QuentaUpdate.alt.4"));
  EXPECT_EQ(fake.files.Tree(kOutside), outside);
  EXPECT_EQ(fake.files.Contents(kDir + "Hilfe\\h.html"), "new h");
}

// Tests that the run's backup folder gets the administrators' access list
// and the journal lies in the protected folder, not in the installation.
TEST_F(LinkAttackTest, JournalAndBackupsAreAdministratorsOnly) {
  std::optional<fake::Owner> backupOwner;
  fake.files.OnCall([&](const std::string& call) {
    if (!backupOwner && call.rfind("move ", 0) == 0) backupOwner = fake.files.OwnerOf(kDir + "~QuentaUpdate.alt");
  });
  EXPECT_EQ(Run(), ExitCode::kUpdated);
  EXPECT_EQ(backupOwner, fake::Owner::Administrators);
  EXPECT_NE(std::find(fake.security.adminOnlyFolders.begin(), fake.security.adminOnlyFolders.end(),
                      kDir + "~QuentaUpdate.alt"),
            fake.security.adminOnlyFolders.end());
  bool wroteJournal = false;
  for (const std::string& call : fake.files.Log()) {
    EXPECT_EQ(call.find(kOldPlaceJournalName), std::string::npos) << call;
    if (call == "flush " + kJournal) wroteJournal = true;
  }
  EXPECT_TRUE(wroteJournal);
}

// A journal as a user could leave it, and what the start must do with it.
struct JournalRow {
  const char* name;
  std::function<void(fake::FakeFileSystem&, const std::string& text)> plant;
  RepairOutcome outcome;
};

class PlantedJournalPlaceTest : public LinkAttackTest, public ::testing::WithParamInterface<JournalRow> {};

// Tests that a journal is acted on only in the protected folder, owned by
// administrators, with one name and no link: anything else moves nothing.
TEST_P(PlantedJournalPlaceTest, MovesNothing) {
  // A backup of the user's bytes that the journal would put over the help file.
  fake.files.AddFile(kDir + "~QuentaUpdate.alt\\0", "user's bytes");
  const std::string text = "QuentaUpdate-Journal 1\r\nSicherungen ~QuentaUpdate.alt 00000001 0000000000000002\r\n"
                           "Alt 0 00000020 Hilfe\\h.html\r\nNeu Daten\\a.dat\r\nEnde\r\n";
  GetParam().plant(fake.files, text);
  const std::vector<std::string> before = fake.files.Tree("C:");
  RunLog log(fake.files, fake.system, "");
  EXPECT_EQ(RepairInterruptedRun(fake.platform, kDir, log), GetParam().outcome);
  EXPECT_EQ(fake.files.Tree("C:"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Journals, PlantedJournalPlaceTest,
    ::testing::Values(
        JournalRow{"InTheInstallationFolder",
                   [](fake::FakeFileSystem& files, const std::string& text) {
                     files.AddFile(kDir + kOldPlaceJournalName, text);
                   },
                   RepairOutcome::NothingFound},
        JournalRow{"OwnedByAUser",
                   [](fake::FakeFileSystem& files, const std::string& text) {
                     files.AddFile(kJournal, text);
                     files.SetOwner(kJournal, fake::Owner::User, false);
                   },
                   RepairOutcome::Refused},
        JournalRow{"WritableByOthers",
                   [](fake::FakeFileSystem& files, const std::string& text) {
                     files.AddFile(kJournal, text);
                     files.SetOwner(kJournal, fake::Owner::Administrators, true);
                   },
                   RepairOutcome::Refused},
        JournalRow{"ASecondName",
                   [](fake::FakeFileSystem& files, const std::string& text) {
                     files.AddFile(kJournal, text);
                     files.SetLinks(kJournal, 2);
                   },
                   RepairOutcome::Refused},
        JournalRow{"ALinkToAUsersFile",
                   [](fake::FakeFileSystem& files, const std::string& text) {
                     files.AddFile(kOutside + "\\journal.txt", text);
                     files.AddLink(kJournal, kOutside + "\\journal.txt");
                   },
                   RepairOutcome::Refused},
        JournalRow{"InAFolderAUserMade",
                   [](fake::FakeFileSystem& files, const std::string& text) {
                     files.AddFile(kJournal, text);
                     files.SetOwner(kJournalFolder, fake::Owner::User, true);
                   },
                   RepairOutcome::Refused},
        JournalRow{"WithABackupFolderNotItsOwn",
                   [](fake::FakeFileSystem& files, const std::string& text) { files.AddFile(kJournal, text); },
                   RepairOutcome::Incomplete}),
    [](const ::testing::TestParamInfo<JournalRow>& info) { return info.param.name; });

// Tests that a name left where the journal goes (a second name of a file
// elsewhere) is never written through: it is renamed beside it and kept.
TEST_F(LinkAttackTest, JournalIsWrittenNewBesideATakenName) {
  fake.files.AddFile(kJournal, "someone's file");
  fake.files.SetLinks(kJournal, 2);
  EXPECT_EQ(Run(), ExitCode::kUpdated);
  EXPECT_EQ(fake.files.Contents(kJournal + ".1"), "someone's file");
  EXPECT_FALSE(fake.files.Exists(kJournal));
}

// Tests that a journal folder below Windows that a user could make or change
// is not used: the run writes no journal there and changes nothing.
TEST_F(LinkAttackTest, SquattedJournalFolderRefusesTheRun) {
  fake.files.AddDirectory(kJournalFolder);
  fake.files.SetOwner(kJournalFolder, fake::Owner::User, true);
  const std::vector<std::string> before = fake.files.Tree("C:\\Programme");
  EXPECT_EQ(Run(), ExitCode::kRefused);
  EXPECT_EQ(fake.files.Tree("C:\\Programme"), before);
  EXPECT_FALSE(fake.files.Exists(kJournal));
}

// A run killed mid-copy, and a folder a user swaps for a link before the
// next start: once the run is gone, nothing holds its folders any more.
struct RepairSwapRow {
  const char* name;
  std::string swapped;
};

class RepairAfterSwapTest : public LinkAttackTest, public ::testing::WithParamInterface<RepairSwapRow> {};

// Tests that the next start's undo puts nothing back through a link: the
// journal stays for a later start, and nothing outside changes.
TEST_P(RepairAfterSwapTest, PutsNothingThroughTheLink) {
  fake::FakeFileSystem killed;
  bool taken = false;
  fake.files.OnCall([&](const std::string& call) {
    if (!taken && call == "open " + kDir + "Daten\\Neu\\Tief\\b.dat") {
      killed = fake.files;
      taken = true;
    }
  });
  Run();
  ASSERT_TRUE(taken);
  fake.files = killed;
  fake.files.OnCall({});
  fake.files.DropOwnHandles();
  // Whatever slot the journal names, a user's file is there.
  for (int slot = 0; slot < 6; ++slot) fake.files.AddFile(kOutside + "\\" + std::to_string(slot), "user's bytes");
  ASSERT_TRUE(fake.files.SwapForLink(GetParam().swapped, kOutside));
  const std::vector<std::string> outside = fake.files.Tree(kOutside);
  RunLog log(fake.files, fake.system, "");
  EXPECT_EQ(RepairInterruptedRun(fake.platform, kDir, log), RepairOutcome::Incomplete);
  EXPECT_EQ(fake.files.Tree(kOutside), outside);
  EXPECT_TRUE(fake.files.Exists(kJournal));
}

INSTANTIATE_TEST_SUITE_P(Folders, RepairAfterSwapTest,
                         ::testing::Values(RepairSwapRow{"DataFolder", kDir + "Daten"},
                                           RepairSwapRow{"BackupFolder", kDir + "~QuentaUpdate.alt"}),
                         [](const ::testing::TestParamInfo<RepairSwapRow>& info) { return info.param.name; });

// Tests that an old file with a second name is never copied or truncated
// through that name: held by another program so it must be copied aside,
// it ends the run, the undo puts everything back, and its bytes stay.
TEST_F(LinkAttackTest, SecondNameIsNeverCopiedOrTruncated) {
  const std::string help = kDir + "Hilfe\\h.html";
  fake.files.SetLinks(help, 2);
  fake.files.HoldOpen(help, platform::kGenericRead, platform::kFileShareRead | platform::kFileShareWrite);
  fake.ui.OnBox([](const fake::UiEvent& box) -> std::optional<int> {
    if (box.caption == "Datei kopieren") return platform::kIdCancel;
    return std::nullopt;
  });
  EXPECT_EQ(Run(), ExitCode::kIncomplete);
  EXPECT_EQ(fake.files.Contents(help), "old h");
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\a.dat"), "old a");
  EXPECT_TRUE(fake.files.CreateOrTruncateOpens().empty());
  bool named = false;
  for (const fake::UiEvent& box : fake.ui.Boxes()) named = named || box.text.find("Hardlink") != std::string::npos;
  EXPECT_TRUE(named);
}

}  // namespace
