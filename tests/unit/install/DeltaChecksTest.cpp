// A delta update on the Updater's side: the checks of the base before the
// first change, and one patch entry written from the old file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PatchMaker.h"
#include "install/DeltaChecks.h"
#include "install/PatchedEntry.h"
#include "payload/ContainerBytes.h"
#include "payload/Crc32c.h"
#include "platform/fake/FakePlatform.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kDir = "C:\\Programme\\Kalmtor\\";
constexpr std::uint64_t kBase = (std::uint64_t{18} << 48) | (std::uint64_t{17} << 32) | (2u << 16) | 4u;

std::string Text(const Bytes& b) { return {b.begin(), b.end()}; }
std::uint32_t CrcOf(const std::string& s) { return Crc32c(s.data(), s.size()); }

const std::string kOldData(200000, 'a');
const std::string kOldProgram = "MZ old program";

// A delta of three entries: two patches (the program, a data file) and one
// whole file, made against kOldProgram and kOldData.
struct DeltaFixture {
  DeltaFixture() {
    std::vector<TestEntry> entries = {{"bin\\Kalmtor.exe", Bytes(40, 1)},
                                      {"Daten\\gross.dat", Bytes(30, 2)},
                                      {"Daten\\neu.txt", Bytes(5, 3)}};
    block = MakeContainer(entries);
    PutDeltaRecord(block, kBase,
                   {{1, static_cast<std::uint32_t>(kOldProgram.size()), CrcOf(kOldProgram), 40, 0},
                    {1, static_cast<std::uint32_t>(kOldData.size()), CrcOf(kOldData), 30, 0},
                    {0}});
    std::string reason;
    EXPECT_TRUE(PayloadContainer::Open(block.data(), block.size(), container, reason)) << reason;
  }
  Bytes block;
  PayloadContainer container;
};

// The base release as installed: the program in version 18.17.2.4 and the
// data file.
void InstallBase(fake::FakePlatform& sys) {
  sys.files.AddFile(kDir + "bin\\Kalmtor.exe", kOldProgram);
  sys.files.AddFile(kDir + "Daten\\gross.dat", kOldData);
  sys.versions.SetFileVersion(kDir + "bin\\KALMTOR.EXE", {(18u << 16) | 17u, (2u << 16) | 4u, 0, 0});
}

struct BaseCase {
  const char* label;
  std::function<void(fake::FakePlatform&)> change;
  const char* refusalPart;  // empty: the base matches
};

void PrintTo(const BaseCase& c, std::ostream* os) { *os << c.label; }

class DeltaBaseTest : public testing::TestWithParam<BaseCase> {};

// Tests that a delta is refused, naming what differs and asking for the full
// update, unless the main program has exactly the base's four-part version
// and every patched file the recorded size and CRC32C; nothing is written.
TEST_P(DeltaBaseTest, DecidesOnVersionSizeAndChecksum) {
  fake::FakePlatform sys;
  InstallBase(sys);
  GetParam().change(sys);
  const DeltaFixture delta;
  const std::vector<std::string> before = sys.files.Files();
  const std::string refusal = CheckDeltaBase(sys.platform, MakeInstallPaths(kDir), delta.container);
  const std::string expected = GetParam().refusalPart;
  if (expected.empty()) {
    EXPECT_EQ(refusal, "");
  } else {
    EXPECT_EQ(refusal.rfind("Dieses Update setzt die Version 18.17.2.4 voraus, aber ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(expected), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("\nBitte installieren Sie das vollst\xE4ndige Update."), std::string::npos) << refusal;
  }
  EXPECT_EQ(sys.files.Files(), before);
  EXPECT_EQ(sys.files.WriteCalls(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeltaBaseTest,
    testing::Values(
        BaseCase{"base as recorded", [](auto&) {}, ""},
        BaseCase{"other revision",
                 [](fake::FakePlatform& s) {
                   s.versions.SetFileVersion(kDir + "bin\\KALMTOR.EXE", {(18u << 16) | 17u, (2u << 16) | 3u, 0, 0});
                 },
                 "\"C:\\Programme\\Kalmtor\\bin\\KALMTOR.EXE\" hat die Version 18.17.2.3"},
        BaseCase{"other major version",
                 [](fake::FakePlatform& s) {
                   s.versions.SetFileVersion(kDir + "bin\\KALMTOR.EXE", {(19u << 16) | 17u, (2u << 16) | 4u, 0, 0});
                 },
                 "hat die Version 19.17.2.4"},
        BaseCase{"main program without a version",
                 [](fake::FakePlatform& s) { s.versions.SetFileVersion(kDir + "bin\\KALMTOR.EXE", {}); },
                 "hat die Version 0.0.0.0"},
        BaseCase{"patched file missing", [](fake::FakePlatform& s) { s.files.Delete(kDir + "Daten\\gross.dat"); },
                 "die Datei \"C:\\Programme\\Kalmtor\\Daten\\gross.dat\" fehlt"},
        BaseCase{"patched file of another size",
                 [](fake::FakePlatform& s) { s.files.AddFile(kDir + "Daten\\gross.dat", kOldData + "b"); },
                 "\\gross.dat\" hat 200001 statt 200000 Bytes"},
        BaseCase{"patched file changed, same size",
                 [](fake::FakePlatform& s) {
                   std::string changed = kOldData;
                   changed[150000] = 'b';
                   s.files.AddFile(kDir + "Daten\\gross.dat", changed);
                 },
                 "\\gross.dat\" ist ver\xE4ndert"},
        BaseCase{"patched file unreadable",
                 [](fake::FakePlatform& s) {
                   s.files.InjectFault(fake::FileOp::Read, kDir + "Daten\\gross.dat", platform::kErrorSharingViolation);
                 },
                 "\\gross.dat\" ist nicht lesbar"}),
    [](const testing::TestParamInfo<BaseCase>& info) {
      std::string name = info.param.label;
      for (char& c : name)
        if (c == ' ' || c == ',') c = '_';
      return name;
    });

// Tests that a full update is never checked against a base: nothing is read,
// whatever is installed.
TEST(DeltaBaseTest, FullUpdateNeedsNoBase) {
  fake::FakePlatform sys;
  const Bytes block = MakeContainer({{"bin\\Kalmtor.exe", Bytes(40, 1)}});
  PayloadContainer full;
  std::string reason;
  ASSERT_TRUE(PayloadContainer::Open(block.data(), block.size(), full, reason));
  EXPECT_EQ(CheckDeltaBase(sys.platform, MakeInstallPaths(kDir), full), "");
  EXPECT_TRUE(sys.files.Log().empty());
}

// The new file of the patch test, open for writing.
struct PatchTarget {
  fake::FakePlatform sys;
  std::unique_ptr<platform::File> out;
  std::uint64_t counted = 0;
  Bytes patch;
  Bytes result;
  PayloadEntry entry;
  EntryDelta delta;

  PatchTarget() {
    result = Bytes(kOldData.begin(), kOldData.end());
    for (std::size_t i = 0; i < result.size(); i += 5000) result[i] = 'z';
    result.insert(result.begin() + 1000, 70000, 'q');  // more than one piece inserted
    patch = MakePatch(Bytes(kOldData.begin(), kOldData.end()), result);
    entry.name = "Daten\\gross.dat";
    entry.size = static_cast<std::uint32_t>(patch.size());
    entry.data = patch.data();
    delta = {true, static_cast<std::uint32_t>(kOldData.size()), CrcOf(kOldData),
             static_cast<std::uint32_t>(result.size()), Crc32c(result.data(), result.size())};
    sys.files.AddFile(kDir + "Daten\\gross.dat.alt", kOldData);
    out = sys.files.Open(kDir + "Daten\\gross.dat", platform::kGenericWrite, 0, platform::kCreateAlways).file;
  }
  PatchedEntryOutcome Write() {
    return WritePatchedEntry(sys.files, kDir + "Daten\\gross.dat.alt", entry, delta, *out,
                             [this](std::uint32_t n) { counted += n; });
  }
};

// Tests that a patch entry writes the new file from the old one where it
// lies now, counting every byte written for the progress bar.
TEST(PatchedEntryTest, WritesTheResultFromTheOldFile) {
  PatchTarget t;
  const PatchedEntryOutcome outcome = t.Write();
  EXPECT_TRUE(outcome.Written()) << PatchResultText(outcome.result);
  t.out.reset();
  EXPECT_EQ(t.sys.files.Contents(kDir + "Daten\\gross.dat"), Text(t.result));
  EXPECT_EQ(t.counted, t.result.size());
}

// Tests that a changed or missing old file, a full disk and a record that
// does not match the patch each keep the entry from counting as written.
TEST(PatchedEntryTest, FailsWithoutCountingAsWritten) {
  {
    PatchTarget t;
    std::string changed = kOldData;
    changed[4000] = 'x';
    t.sys.files.AddFile(kDir + "Daten\\gross.dat.alt", changed);
    EXPECT_EQ(t.Write().result, PatchResult::ResultDiffers);
  }
  {
    PatchTarget t;
    t.sys.files.Delete(kDir + "Daten\\gross.dat.alt");
    const PatchedEntryOutcome outcome = t.Write();
    EXPECT_EQ(outcome.result, PatchResult::ReadFailed);
    EXPECT_EQ(outcome.error, platform::kErrorFileNotFound);
  }
  {
    PatchTarget t;
    t.sys.files.SetFreeSpace(100000);
    const PatchedEntryOutcome outcome = t.Write();
    EXPECT_EQ(outcome.result, PatchResult::WriteFailed);
    EXPECT_EQ(outcome.error, platform::kErrorDiskFull);
  }
  {
    PatchTarget t;
    t.delta.resultCrc ^= 1;  // the record the start-up checked says otherwise
    EXPECT_EQ(t.Write().result, PatchResult::ResultDiffers);
  }
}

}  // namespace
