// The copy pass with a delta update: patch entries written from the old
// files (the executables from where they are, the others from their backups),
// patches that read another installed file (a renamed file, a file split in
// two, the file they read replaced by the same update), and a patch that does
// not give its recorded result undone by the journal.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "PatchMaker.h"
#include "core/ExitCode.h"
#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/KeptFiles.h"
#include "core/ProcessDetection.h"
#include "install/DeltaChecks.h"
#include "install/WorkerRun.h"
#include "payload/ContainerBytes.h"
#include "payload/Crc32c.h"
#include "payload/NameTests.h"
#include "platform/fake/FakePlatform.h"
#include "res/resource.h"
#include "undo/Journal.h"
#include "undo/Safekeeping.h"

namespace {

// Where the journal of the installation at `dir` lies.
std::string JournalOf(const std::string& dir) { return "C:\\Windows\\Logs\\QuentaUpdate\\" + JournalFileName(dir); }

using Bytes = std::vector<std::uint8_t>;
using fake::FileOp;

using installed::kDir;

Bytes Noise(std::size_t size, unsigned seed) {
  Bytes b(size);
  std::uint32_t x = seed;
  for (auto& v : b) v = static_cast<std::uint8_t>((x = x * 1103515245 + 12345) >> 16);
  return b;
}

std::string AsString(const Bytes& b) { return {b.begin(), b.end()}; }

// One file of the base release and its successor, and the patch between them.
struct Changed {
  std::string name;
  Bytes old;
  Bytes fresh;
  Bytes patch;
};

Changed MakeChanged(const std::string& name, std::size_t size, unsigned seed) {
  Changed c{name, Noise(size, seed), {}, {}};
  c.fresh = c.old;
  for (std::size_t i = 0; i < c.fresh.size(); i += 3000) c.fresh[i] ^= 0x33;
  c.fresh.insert(c.fresh.begin() + size / 2, 5000, 'n');
  c.patch = MakePatch(c.old, c.fresh);
  return c;
}

class DeltaPassTest : public InstalledProductTest {
 protected:
  void SetUp() override {
    g_bSkipDin18599 = 0;
    dlg.m_bWbkUpdate = 1;  // the pass alone, without the actions after it
    for (const Changed* c : {&program, &data}) fake.files.AddFile(kDir + c->name, AsString(c->old));
  }

  void MakeBlock() {
    const std::vector<TestEntry> entries = {
        {program.name, program.patch}, {data.name, data.patch}, {"Daten\\neu.txt", added}};
    block = MakeContainer(entries);
    const auto slot = [](const Changed& c) {
      return TestDelta{1, static_cast<std::uint32_t>(c.old.size()), Crc32c(c.old.data(), c.old.size()),
                       static_cast<std::uint32_t>(c.fresh.size()), Crc32c(c.fresh.data(), c.fresh.size())};
    };
    PutDeltaRecord(block, (std::uint64_t{18} << 48) | 4, {slot(program), slot(data), {0}});
  }

  int Run() {
    MakeBlock();
    return RunWorkerOnBlock();
  }

  Changed program = MakeChanged("bin\\Kalmtor.exe", 150000, 1);
  Changed data = MakeChanged("Daten\\gross.dat", 400000, 2);
  Bytes added = Bytes(3000, 'a');
};

// Tests that a delta gives the new release byte for byte, the progress bar
// counting the bytes written, and leaves no backups behind.
TEST_F(DeltaPassTest, WritesTheNewReleaseFromTheOldFiles) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(fake.files.Contents(kDir + "bin\\KALMTOR.EXE"), AsString(program.fresh));
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\gross.dat"), AsString(data.fresh));
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\neu.txt"), AsString(added));
  const std::size_t total = program.fresh.size() + data.fresh.size() + added.size();
  EXPECT_EQ(fake.ui.ProgressRange(), static_cast<std::intptr_t>(total));
  EXPECT_EQ(runState.progress.Published(), total);
  EXPECT_FALSE(fake.files.Exists(JournalOf(kDir)));
  EXPECT_FALSE(fake.files.Exists(kDir + kBackupFolderName));
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

// Tests that an old file that changed after the start-up's check makes its
// patch fail the recorded CRC32C: the pass ends and every file is the base
// release's again.
TEST_F(DeltaPassTest, ResultThatDiffersIsUndone) {
  Bytes changed = data.old;
  changed[1234] ^= 1;
  fake.files.AddFile(kDir + data.name, AsString(changed));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\gross.dat"), AsString(changed));
  EXPECT_EQ(fake.files.Contents(kDir + "bin\\KALMTOR.EXE"), AsString(program.old));
  EXPECT_FALSE(fake.files.Exists(kDir + "Daten\\neu.txt"));
  bool told = false;
  for (const auto& box : fake.ui.Boxes())
    told = told || box.text.find("gross.dat konnte nicht aus der installierten Version erzeugt werden") !=
                       std::string::npos;
  EXPECT_TRUE(told);
}

// Tests that a patched result that cannot be flushed fails the run as a
// failed write does: nothing of the new release stays.
TEST_F(DeltaPassTest, ResultThatCannotBeFlushedIsUndone) {
  fake.files.InjectFault(FileOp::Flush, kDir + data.name, platform::kErrorDiskFull);
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\gross.dat"), AsString(data.old));
  EXPECT_EQ(fake.files.Contents(kDir + "bin\\KALMTOR.EXE"), AsString(program.old));
  EXPECT_FALSE(fake.files.Exists(kDir + "Daten\\neu.txt"));
  bool told = false;
  for (const auto& box : fake.ui.Boxes())
    told = told || box.text.find("gross.dat konnte nicht geschrieben werden") != std::string::npos;
  EXPECT_TRUE(told);
}

// The start-up's check as the start-up makes it, holding the bases in `dlg`.
void CheckAndHold(fake::FakePlatform& fake, UpdateDialogState& dlg, const std::vector<std::uint8_t>& block) {
  fake.versions.SetFileVersion(installed::kMainExe, {18u << 16, 4u, 0, 0});
  PayloadContainer container;
  std::string reason;
  ASSERT_TRUE(PayloadContainer::Open(block.data(), block.size(), container, reason)) << reason;
  dlg.m_pHeldBases = std::make_shared<KeptFiles>();
  ASSERT_EQ(CheckDeltaBase(fake.platform, MakeInstallPaths(kDir), container, dlg.m_pHeldBases.get()), "");
}

// Tests that a data file the start-up's check holds is read through that
// handle after the mover renamed it into its backup slot: neither its name
// nor its slot is opened again, the new release is written, and every
// handle is closed before the backups go.
TEST_F(DeltaPassTest, ReadsAHeldBaseWhereTheMoverPutIt) {
  MakeBlock();
  CheckAndHold(fake, dlg, block);
  ASSERT_NE(dlg.m_pHeldBases->Find(kDir + data.name), nullptr);
  const std::size_t checked = fake.files.Log().size();
  EXPECT_EQ(RunWorkerOnBlock(), 0);
  EXPECT_TRUE(fake.files.Contents(kDir + data.name) == AsString(data.fresh));
  EXPECT_TRUE(fake.files.Contents(kDir + program.name) == AsString(program.fresh));
  const std::string slots = UpperCased(kDir + kBackupFolderName + "\\");
  bool readInSlot = false;
  for (std::size_t i = checked; i < fake.files.Log().size(); ++i) {
    const std::string call = UpperCased(fake.files.Log()[i]);
    if (call.find(slots) == std::string::npos) continue;
    EXPECT_NE(call.rfind("OPEN ", 0), 0u) << call;
    readInSlot = readInSlot || call.rfind("READ ", 0) == 0 || call.rfind("MAP ", 0) == 0;
  }
  EXPECT_TRUE(readInSlot);
  EXPECT_EQ(dlg.m_pHeldBases->Count(), 0u);
  EXPECT_EQ(fake.files.OpenHandleCount(), 0);
  EXPECT_FALSE(fake.files.Exists(kDir + kBackupFolderName));
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

// Tests that a held data file another program keeps open (sharing reading
// and writing, not a rename) is copied aside after Cancel and written over
// where it lies: the start-up's handle, which refuses writers, lets go
// first, and the patch reads the copy.
TEST_F(DeltaPassTest, HeldBaseCopiedAsideIsWrittenOverInPlace) {
  MakeBlock();
  CheckAndHold(fake, dlg, block);
  fake.files.HoldOpen(kDir + data.name, platform::kGenericRead, platform::kFileShareRead | platform::kFileShareWrite);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fake.files.Contents(kDir + data.name) == AsString(data.fresh));
  EXPECT_TRUE(fake.files.Contents(kDir + "Daten\\neu.txt") == AsString(added));
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  EXPECT_NE(fake.ui.Boxes()[0].text.find("gross.dat konnte nicht gel\xF6scht werden"), std::string::npos);
}

// What a user does to a patched file after the start-up's check passed it,
// before the pass reads it.
struct BaseSwapRow {
  const char* name;
  std::function<void(fake::FakeFileSystem&, const std::string& path, const std::string& bytes)> swap;
  ExitCode code;
  const char* told;
};

class BaseSwapTest : public DeltaPassTest, public testing::WithParamInterface<BaseSwapRow> {};

// Tests that a patched file the start-up checked and a user then swaps is
// caught before the first change or undone: a link, or a second name, to a
// file outside with the very bytes the patch wants refuses the update with
// nothing changed and the outside file as it was; changed bytes fail the
// patch and the previous version is back.
TEST_P(BaseSwapTest, IsCaughtAfterTheStartupCheck) {
  const std::string outside = "C:\\Draussen\\gross.dat";
  fake.files.AddFile(outside, AsString(data.old));
  fake.versions.SetFileVersion(installed::kMainExe, {18u << 16, 4u, 0, 0});
  MakeBlock();
  PayloadContainer container;
  std::string reason;
  ASSERT_TRUE(PayloadContainer::Open(block.data(), block.size(), container, reason)) << reason;
  ASSERT_EQ(CheckDeltaBase(fake.platform, MakeInstallPaths(kDir), container), "");
  GetParam().swap(fake.files, kDir + data.name, outside);
  const std::vector<std::string> before = fake.files.Tree("C:\\Programme");
  const std::vector<std::string> outsideBefore = fake.files.Tree("C:\\Draussen");
  EXPECT_EQ(RunWorkerOnBlock(), -1);
  EXPECT_EQ(runState.EndCode(), GetParam().code);
  EXPECT_EQ(fake.files.Tree("C:\\Programme"), before);
  EXPECT_EQ(fake.files.Tree("C:\\Draussen"), outsideBefore);
  bool told = false;
  for (const auto& box : fake.ui.Boxes()) told = told || box.text.find(GetParam().told) != std::string::npos;
  EXPECT_TRUE(told);
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, BaseSwapTest,
    testing::Values(
        BaseSwapRow{"LinkToAFileOutside",
                    [](fake::FakeFileSystem& f, const std::string& path, const std::string& outside) {
                      f.SwapForLink(path, outside);
                    },
                    ExitCode::kLinkInInstallation, "gross.dat ist eine Verkn\xFCpfung (Link) auf einen anderen Ort"},
        BaseSwapRow{"SecondNameOfAFileOutside",
                    [](fake::FakeFileSystem& f, const std::string& path, const std::string& outside) {
                      f.AddFile(path, f.Contents(outside));
                      f.SetLinks(path, 2);
                    },
                    ExitCode::kLinkInInstallation, "gross.dat hat einen weiteren Namen (Hardlink)"},
        BaseSwapRow{"ChangedBytes",
                    [](fake::FakeFileSystem& f, const std::string& path, const std::string&) {
                      std::string changed = f.Contents(path);
                      changed[4321] ^= 1;
                      f.AddFile(path, changed);
                    },
                    ExitCode::kIncomplete, "gross.dat konnte nicht aus der installierten Version erzeugt werden"}),
    [](const testing::TestParamInfo<BaseSwapRow>& info) { return info.param.name; });

// A base release with a large file split in two by the new release, which
// also changes the large file itself, and a file renamed; the parts and the
// renamed file are patches of the other files. The first part comes before
// the large file's own entry, the second after it: one reads the large file
// before it is replaced, the other after.
class OtherBasePassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetStartupGlobals();
    dlg.m_bWbkUpdate = 1;
    dlg.m_strInstallDir = kDir;
    fake.registry.SetString(kAppPathsKey, "Path", "C:\\Programme\\Kalmtor\\bin");
    SetUpProcessList(dlg, fake.platform, platform::kPlatformWin32Nt, 10);
    fake.files.AddFile(kDir + "Daten\\gross.dat", AsString(large.old));
    fake.files.AddFile(kDir + "Daten\\alt.dat", AsString(renamed.old));
    fake.files.AddFile(kDir + "bin\\Kalmtor.exe", "old kalmtor");
  }
  void TearDown() override { ResetStartupGlobals(); }

  static Bytes Part(const Bytes& whole, std::size_t from, std::size_t to) {
    Bytes part(whole.begin() + from, whole.begin() + to);
    for (std::size_t i = 0; i < part.size(); i += 7000) part[i] ^= 0x5A;
    return part;
  }
  static TestDelta Slot(std::uint32_t kind, const Bytes& old, const Bytes& fresh) {
    return {kind, static_cast<std::uint32_t>(old.size()), Crc32c(old.data(), old.size()),
            static_cast<std::uint32_t>(fresh.size()), Crc32c(fresh.data(), fresh.size())};
  }

  int Run() {
    block = MakeContainer({{"Daten\\teil1.dat", MakePatch(large.old, first)},
                           {large.name, large.patch},
                           {"Daten\\teil2.dat", MakePatch(large.old, second)},
                           {"Daten\\umbenannt.dat", renamed.patch}});
    PutDeltaRecord(block, (std::uint64_t{18} << 48) | 4,
                   {Slot(2, large.old, first), Slot(1, large.old, large.fresh), Slot(2, large.old, second),
                    Slot(2, renamed.old, renamed.fresh)},
                   {"Daten\\GROSS.DAT", "Daten\\gross.dat", "Daten\\alt.dat"});
    OpenedPayload opened;
    opened.packed = true;
    std::string reason;
    EXPECT_TRUE(PayloadContainer::Open(block.data(), block.size(), opened.container, reason)) << reason;
    if (afterCheck) {
      // The start-up's check, holding the bases as the start-up does, then what a user does.
      fake.versions.SetFileVersion(kDir + "bin\\KALMTOR.EXE", {18u << 16, 4u, 0, 0});
      dlg.m_pHeldBases = std::make_shared<KeptFiles>();
      EXPECT_EQ(CheckDeltaBase(fake.platform, MakeInstallPaths(kDir), opened.container, dlg.m_pHeldBases.get()), "");
      afterCheck();
    }
    return RunWorker(dlg, RunOptions{}, runState, fake.platform, opened, log);
  }

  // Run() first checks the base as the start-up does and then calls it.
  std::function<void()> afterCheck;

  Changed large = MakeChanged("Daten\\gross.dat", 300000, 3);
  Changed renamed = MakeChanged("Daten\\umbenannt.dat", 100000, 4);
  Bytes first = Part(large.old, 0, 150000);
  Bytes second = Part(large.old, 150000, 300000);
  fake::FakePlatform fake;
  RunLog log{fake.files, fake.system, ""};
  UpdateDialogState dlg;
  RunState runState;
  Bytes block;
};

class OtherBaseRoundTripTest : public OtherBasePassTest, public ::testing::WithParamInterface<bool> {};

// Tests that the parts, the changed large file and the renamed file come out
// byte for byte, whether the large file was set aside ahead of the copy or
// still lay in place when the first part read it, that the renamed file's
// old name stays (the Updater deletes nothing) and no backup is left.
TEST_P(OtherBaseRoundTripTest, WritesFilesFromOtherInstalledFiles) {
  // The mover tries each file once; the copy's own move then succeeds.
  if (!GetParam()) fake.files.InjectFault(fake::FileOp::Move, kDir + "Daten\\gross.dat", platform::kErrorSharingViolation, 1);
  ASSERT_EQ(Run(), 0) << (fake.ui.Boxes().empty() ? "" : fake.ui.Boxes()[0].text);
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\teil1.dat"), AsString(first));
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\gross.dat"), AsString(large.fresh));
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\teil2.dat"), AsString(second));
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\umbenannt.dat"), AsString(renamed.fresh));
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\alt.dat"), AsString(renamed.old));
  EXPECT_FALSE(fake.files.Exists(kDir + kBackupFolderName));
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(MovedAheadOrInPlace, OtherBaseRoundTripTest, testing::Bool());

// Tests that a file read by a patch that changed after the start-up's check
// ends the pass with the previous version back: the large file old again,
// the parts gone.
TEST_F(OtherBasePassTest, BaseThatChangedIsUndone) {
  Bytes changed = renamed.old;
  changed[777] ^= 1;
  fake.files.AddFile(kDir + "Daten\\alt.dat", AsString(changed));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\gross.dat"), AsString(large.old));
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\alt.dat"), AsString(changed));
  EXPECT_FALSE(fake.files.Exists(kDir + "Daten\\teil1.dat"));
  EXPECT_FALSE(fake.files.Exists(kDir + "Daten\\teil2.dat"));
  EXPECT_FALSE(fake.files.Exists(kDir + "Daten\\umbenannt.dat"));
  bool told = false;
  for (const auto& box : fake.ui.Boxes())
    told = told || box.text.find("umbenannt.dat konnte nicht aus der installierten Version erzeugt werden") !=
                       std::string::npos;
  EXPECT_TRUE(told);
}

// Tests that a file a patch reads in place, swapped after the pass's check
// and the first change for a link to a file outside with the very bytes the
// patch wants, is not read through: the link is refused, the run undone and
// the file outside left as it was.
TEST_F(OtherBasePassTest, InPlaceBaseSwappedForALinkBeforeItsReadIsRefused) {
  const std::string outside = "C:\\Draussen\\alt.dat";
  fake.files.AddFile(outside, AsString(renamed.old));
  const std::vector<std::string> outsideBefore = fake.files.Tree("C:\\Draussen");
  bool changed = false;
  std::optional<bool> swapped;
  fake.files.OnCall([&](const std::string& call) {
    changed = changed || call.rfind("move ", 0) == 0;
    if (changed && !swapped && call == "open " + kDir + "Daten\\alt.dat")
      swapped = fake.files.SwapForLink(kDir + "Daten\\alt.dat", outside);
  });
  EXPECT_EQ(Run(), -1);
  ASSERT_EQ(swapped, std::optional<bool>(true)) << "no open of the file after the first change";
  EXPECT_EQ(runState.EndCode(), ExitCode::kIncomplete);
  EXPECT_TRUE(fake.files.Contents(kDir + "Daten\\gross.dat") == AsString(large.old)) << "not the old version";
  EXPECT_FALSE(fake.files.Exists(kDir + "Daten\\umbenannt.dat"));
  EXPECT_EQ(fake.files.Tree("C:\\Draussen"), outsideBefore);
  bool told = false;
  for (const auto& box : fake.ui.Boxes())
    told = told || box.text.find("alt.dat ist eine Verkn\xFCpfung (Link) auf einen anderen Ort") != std::string::npos;
  EXPECT_TRUE(told);
}

// A link to a file outside with the very bytes a patch wants, put at an
// installed file's name after the start-up's check held it as a base.
struct HeldSwapRow {
  const char* name;
  const char* file;       // below the installation folder
  bool afterFirstChange;  // else before the pass
  ExitCode code;          // kLinkInInstallation: refused with nothing changed
};

void PrintTo(const HeldSwapRow& row, std::ostream* os) { *os << row.name; }

class HeldBaseSwapTest : public OtherBasePassTest, public testing::WithParamInterface<HeldSwapRow> {};

// Tests that such a link is never followed: the file outside is neither
// read nor changed. A link at a file the update replaces is refused before
// the first change; one at a file only read is passed by, the patch reading
// the held file, and the new release comes out byte for byte.
TEST_P(HeldBaseSwapTest, LinkIsNeverFollowed) {
  const HeldSwapRow& row = GetParam();
  const std::string outside = "C:\\Draussen\\alt.dat";
  const std::string path = kDir + row.file;
  fake.files.AddFile(outside, fake.files.Contents(path));
  const std::vector<std::string> outsideBefore = fake.files.Tree("C:\\Draussen");
  std::vector<std::string> installationBefore;
  std::optional<std::size_t> swappedAt;
  const auto swap = [&] {
    ASSERT_TRUE(fake.files.SwapForLink(path, outside));
    swappedAt = fake.files.Log().size();
    installationBefore = fake.files.Tree("C:\\Programme");
  };
  afterCheck = [&] {
    if (!row.afterFirstChange) swap();
  };
  fake.files.OnCall([&](const std::string& call) {
    if (row.afterFirstChange && !swappedAt && call.rfind("move ", 0) == 0) swap();
  });
  EXPECT_EQ(Run(), row.code == ExitCode::kUpdated ? 0 : -1);
  ASSERT_TRUE(swappedAt);
  EXPECT_EQ(runState.EndCode(), row.code);
  for (std::size_t i = *swappedAt; i < fake.files.Log().size(); ++i)
    EXPECT_EQ(fake.files.Log()[i].find("Draussen"), std::string::npos) << fake.files.Log()[i];
  EXPECT_EQ(fake.files.Tree("C:\\Draussen"), outsideBefore);
  if (row.code == ExitCode::kUpdated) {
    EXPECT_TRUE(fake.files.Contents(kDir + "Daten\\teil1.dat") == AsString(first));
    EXPECT_TRUE(fake.files.Contents(kDir + "Daten\\gross.dat") == AsString(large.fresh));
    EXPECT_TRUE(fake.files.Contents(kDir + "Daten\\teil2.dat") == AsString(second));
    EXPECT_TRUE(fake.files.Contents(kDir + "Daten\\umbenannt.dat") == AsString(renamed.fresh));
  } else {
    EXPECT_EQ(fake.files.Tree("C:\\Programme"), installationBefore);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Swaps, HeldBaseSwapTest,
    testing::Values(HeldSwapRow{"AtAReplacedFileBeforeThePass", "Daten\\gross.dat", false, ExitCode::kLinkInInstallation},
                    HeldSwapRow{"AtAFileReadInPlaceBeforeThePass", "Daten\\alt.dat", false, ExitCode::kUpdated},
                    HeldSwapRow{"AtAFileReadInPlaceAfterTheFirstChange", "Daten\\alt.dat", true, ExitCode::kUpdated}),
    [](const testing::TestParamInfo<HeldSwapRow>& info) { return info.param.name; });

}  // namespace
