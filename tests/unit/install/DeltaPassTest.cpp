// The copy pass with a delta update: patch entries written from the old
// files (the executables from where they are, the others from their backups),
// and a patch that does not give its recorded result undone by the journal.
#include <gtest/gtest.h>

#include "PatchMaker.h"
#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/ProcessDetection.h"
#include "install/WorkerRun.h"
#include "payload/ContainerBytes.h"
#include "payload/Crc32c.h"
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

  int Run() {
    const std::vector<TestEntry> entries = {
        {program.name, program.patch}, {data.name, data.patch}, {"Daten\\neu.txt", added}};
    block = MakeContainer(entries);
    const auto slot = [](const Changed& c) {
      return TestDelta{1, static_cast<std::uint32_t>(c.old.size()), Crc32c(c.old.data(), c.old.size()),
                       static_cast<std::uint32_t>(c.fresh.size()), Crc32c(c.fresh.data(), c.fresh.size())};
    };
    PutDeltaRecord(block, (std::uint64_t{18} << 48) | 4, {slot(program), slot(data), {0}});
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

}  // namespace
