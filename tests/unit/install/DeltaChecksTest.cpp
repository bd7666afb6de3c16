// A delta update on the Updater's side: the checks of the base before the
// first change, and one patch entry written from the old file.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PatchMaker.h"
#include "core/CheckedResults.h"
#include "core/KeptFiles.h"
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
// whole file, made against kOldProgram and kOldData. `edit` may change the
// patches' bytes before they go into the container.
struct DeltaFixture {
  explicit DeltaFixture(const std::function<void(Bytes&)>& edit = {}) {
    Bytes programPatch = MakePatch(Bytes(kOldProgram.begin(), kOldProgram.end()), Bytes(40, 1));
    Bytes dataPatch = MakePatch(Bytes(kOldData.begin(), kOldData.end()), Bytes(30, 2));
    if (edit) edit(dataPatch);
    std::vector<TestEntry> entries = {
        {"bin\\Kalmtor.exe", programPatch}, {"Daten\\gross.dat", dataPatch}, {"Daten\\neu.txt", Bytes(5, 3)}};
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

// Tests that holding the bases decides as reading them does, writing
// nothing, and that a data file that matches stays open: read through its
// handle wherever its name goes, while writers are refused. The programs
// stay closed for the in-use check.
TEST_P(DeltaBaseTest, HoldsTheBasesItAccepts) {
  fake::FakePlatform sys;
  InstallBase(sys);
  GetParam().change(sys);
  const DeltaFixture delta;
  const std::vector<std::string> before = sys.files.Files();
  KeptFiles held;
  const std::string refusal = CheckDeltaBase(sys.platform, MakeInstallPaths(kDir), delta.container, &held);
  EXPECT_EQ(sys.files.Files(), before);
  EXPECT_EQ(sys.files.WriteCalls(), 0);
  const std::string expected = GetParam().refusalPart;
  if (!expected.empty()) {
    EXPECT_NE(refusal.find(expected), std::string::npos) << refusal;
    return;
  }
  ASSERT_EQ(refusal, "");
  EXPECT_EQ(held.Count(), 1u);
  EXPECT_EQ(held.Find(kDir + "bin\\KALMTOR.EXE"), nullptr);
  platform::File* data = held.Find(kDir + "DATEN\\GROSS.DAT");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(sys.files.Open(kDir + "Daten\\gross.dat", platform::kGenericWrite,
                           platform::kFileShareRead | platform::kFileShareWrite | platform::kFileShareDelete,
                           platform::kOpenExisting)
                .error,
            platform::kErrorSharingViolation);
  ASSERT_EQ(sys.files.Move(kDir + "Daten\\gross.dat", kDir + "gross.alt"), platform::kErrorSuccess);
  std::string bytes(kOldData.size(), '\0');
  std::uint32_t read = 0;
  ASSERT_EQ(data->ReadAt(0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), read), platform::kErrorSuccess);
  EXPECT_EQ(bytes, kOldData);
}

// Tests that a base that is not a plain file of one name where its name
// says (a link to a file outside, a second name) is neither held nor
// refused here: it is read as without holding, and the pass refuses it
// with its own code before the first change.
TEST(DeltaBaseTest, LeavesABaseThatIsNotPlainToThePass) {
  const std::string outside = "C:\\Draussen\\gross.dat";
  const std::function<void(fake::FakeFileSystem&)> swaps[] = {
      [&](fake::FakeFileSystem& f) { f.SwapForLink(kDir + "Daten\\gross.dat", outside); },
      [](fake::FakeFileSystem& f) { f.SetLinks(kDir + "Daten\\gross.dat", 2); },
  };
  for (const auto& swap : swaps) {
    fake::FakePlatform sys;
    InstallBase(sys);
    sys.files.AddFile(outside, kOldData);
    swap(sys.files);
    const DeltaFixture delta;
    KeptFiles held;
    EXPECT_EQ(CheckDeltaBase(sys.platform, MakeInstallPaths(kDir), delta.container, &held), "");
    EXPECT_EQ(held.Count(), 0u);
  }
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
        BaseCase{"patched file changed, read without a mapping",
                 [](fake::FakePlatform& s) {
                   std::string changed = kOldData;
                   changed[150000] = 'b';
                   s.files.AddFile(kDir + "Daten\\gross.dat", changed);
                   s.files.InjectFault(fake::FileOp::Map, kDir + "Daten\\gross.dat", platform::kErrorNotEnoughMemory);
                 },
                 "\\gross.dat\" ist ver\xE4ndert"},
        BaseCase{"patched file changed, same size",
                 [](fake::FakePlatform& s) {
                   std::string changed = kOldData;
                   changed[150000] = 'b';
                   s.files.AddFile(kDir + "Daten\\gross.dat", changed);
                 },
                 "\\gross.dat\" ist ver\xE4ndert"},
        BaseCase{"small patched file changed",
                 [](fake::FakePlatform& s) { s.files.AddFile(kDir + "bin\\Kalmtor.exe", "MZ old progrAm"); },
                 "KALMTOR.EXE\" ist ver\xE4ndert"},
        BaseCase{"two patched files differ, the first named",
                 [](fake::FakePlatform& s) {
                   s.files.AddFile(kDir + "bin\\Kalmtor.exe", "MZ old progrAm");
                   s.files.Delete(kDir + "Daten\\gross.dat");
                 },
                 "KALMTOR.EXE\" ist ver\xE4ndert"},
        BaseCase{"patched file unreadable",
                 [](fake::FakePlatform& s) {
                   s.files.InjectFault(fake::FileOp::Map, kDir + "Daten\\gross.dat", platform::kErrorNotEnoughMemory);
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

// Tests that a patch this Updater cannot apply (another version, or no
// patch at all) is refused before anything is written, with the full update
// as the advice.
TEST(DeltaBaseTest, RefusesAPatchOfAnUnknownVersion) {
  struct Case {
    std::function<void(Bytes&)> edit;
    const char* refusal;
  };
  const Case cases[] = {
      {[](Bytes& p) { p[3] = '2'; },
       "Der Patch f\xFCr \"Daten\\gross.dat\" hat das Format 2; dieses Programm wendet nur Patches im Format 5 an."
       "\nBitte installieren Sie das vollst\xE4ndige Update."},
      {[](Bytes& p) { p[3] = 1; }, "hat das Format 0x01;"},
      {[](Bytes& p) { p.pop_back(); }, "Der Patch f\xFCr \"Daten\\gross.dat\" ist besch\xE4" "digt."},
  };
  for (const Case& c : cases) {
    fake::FakePlatform sys;
    InstallBase(sys);
    const DeltaFixture delta(c.edit);
    const std::vector<std::string> before = sys.files.Tree(kDir);
    const std::string refusal = CheckDeltaBase(sys.platform, MakeInstallPaths(kDir), delta.container);
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    EXPECT_EQ(sys.files.Tree(kDir), before);
  }
}

// Tests that a patch of another installed file (a renamed file) has that
// file checked, not its own target: refused, naming it, when it is missing,
// of another size or changed, with nothing written; the entry's own target
// may be missing.
TEST(DeltaBaseTest, ChecksTheOtherFileAPatchReads) {
  const std::string kRenamed = kDir + "Daten\\alt.dat";
  struct Case {
    const char* label;
    std::function<void(fake::FakePlatform&)> change;
    const char* refusalPart;  // empty: the base matches
  };
  const Case cases[] = {
      {"as recorded", [](fake::FakePlatform&) {}, ""},
      {"missing", [&](fake::FakePlatform& s) { s.files.Delete(kRenamed); }, "\\alt.dat\" fehlt"},
      {"another size", [&](fake::FakePlatform& s) { s.files.AddFile(kRenamed, kOldData + "b"); },
       "\\alt.dat\" hat 200001 statt 200000 Bytes"},
      {"changed",
       [&](fake::FakePlatform& s) {
         std::string changed = kOldData;
         changed[5] = 'b';
         s.files.AddFile(kRenamed, changed);
       },
       "\\alt.dat\" ist ver\xE4ndert"},
  };
  const Bytes patch = MakePatch(Bytes(kOldData.begin(), kOldData.end()), Bytes(30, 2));
  Bytes block = MakeContainer({{"Daten\\neu.dat", patch}});
  PutDeltaRecord(block, kBase, {{2, static_cast<std::uint32_t>(kOldData.size()), CrcOf(kOldData), 30, 0}},
                 {"Daten\\alt.dat"});
  PayloadContainer container;
  std::string reason;
  ASSERT_TRUE(PayloadContainer::Open(block.data(), block.size(), container, reason)) << reason;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fake::FakePlatform sys;
    InstallBase(sys);
    sys.files.Delete(kDir + "Daten\\gross.dat");
    sys.files.AddFile(kRenamed, kOldData);
    c.change(sys);
    const std::vector<std::string> before = sys.files.Tree(kDir);
    const std::string refusal = CheckDeltaBase(sys.platform, MakeInstallPaths(kDir), container);
    if (*c.refusalPart == '\0') {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(c.refusalPart), std::string::npos) << refusal;
      EXPECT_NE(refusal.find("Bitte installieren Sie das vollst\xE4ndige Update."), std::string::npos) << refusal;
    }
    EXPECT_EQ(sys.files.Tree(kDir), before);
    EXPECT_EQ(sys.files.WriteCalls(), 0);
  }
}

// Tests that the check makes the result of each patch whose base fits its
// read buffer and whose result fits one piece while it reads that base, and
// keeps it checked for the copy; a result the delta record does not name,
// a larger result, a larger base and a result beyond the store's budget are
// left to the copy, and the check decides as without the store.
TEST(DeltaBaseTest, MakesTheSmallResultsWhileItReadsTheirBases) {
  const std::string bigOld(kResultPieceSize + 5000, 'b');
  const Bytes smallNew(3000, 4);
  const Bytes bigNew(kResultPieceSize + 1, 5);
  const Bytes oldBytes(kOldData.begin(), kOldData.end());
  const Bytes smallPatch = MakePatch(oldBytes, smallNew), bigResultPatch = MakePatch(oldBytes, bigNew);
  const Bytes bigBasePatch = MakePatch(Bytes(bigOld.begin(), bigOld.end()), smallNew);
  const std::uint32_t smallCrc = Crc32c(smallNew.data(), smallNew.size());
  Bytes block = MakeContainer({{"Daten\\klein.dat", smallPatch},
                               {"Daten\\falsch.dat", smallPatch},
                               {"Daten\\lang.dat", bigResultPatch},
                               {"Daten\\riesig.dat", bigBasePatch}});
  const auto oldSize = static_cast<std::uint32_t>(kOldData.size());
  PutDeltaRecord(block, kBase,
                 {{1, oldSize, CrcOf(kOldData), 3000, smallCrc},
                  {1, oldSize, CrcOf(kOldData), 3000, smallCrc ^ 1},
                  {1, oldSize, CrcOf(kOldData), static_cast<std::uint32_t>(bigNew.size()),
                   Crc32c(bigNew.data(), bigNew.size())},
                  {1, static_cast<std::uint32_t>(bigOld.size()), CrcOf(bigOld), 3000, smallCrc}});
  PayloadContainer container;
  std::string reason;
  ASSERT_TRUE(PayloadContainer::Open(block.data(), block.size(), container, reason)) << reason;
  for (const bool budgetSpent : {false, true}) {
    SCOPED_TRACE(budgetSpent ? "budget spent" : "budget free");
    fake::FakePlatform sys;
    InstallBase(sys);
    for (const char* name : {"klein.dat", "falsch.dat", "lang.dat"})
      sys.files.AddFile(kDir + "Daten\\" + name, kOldData);
    sys.files.AddFile(kDir + "Daten\\riesig.dat", bigOld);
    CheckedResults results;
    if (budgetSpent) {
      ASSERT_TRUE(results.Reserve(CheckedResults::kBudget - 2999));
    }
    KeptFiles held;
    EXPECT_EQ(CheckDeltaBase(sys.platform, MakeInstallPaths(kDir), container, &held, nullptr, &results), "");
    EXPECT_EQ(held.Count(), 4u);
    EXPECT_EQ(sys.files.WriteCalls(), 0);
    if (budgetSpent) {
      EXPECT_EQ(results.Count(), 0u);
      continue;
    }
    EXPECT_EQ(results.Count(), 1u);
    const std::optional<Bytes> made = results.Take(0);
    ASSERT_TRUE(made);
    EXPECT_TRUE(*made == smallNew);
    EXPECT_FALSE(results.Take(0));
  }
}

// The old file of the patch tests: bytes without long runs, which the diff
// would take long over.
const std::string kOldBytes = [] {
  std::string bytes(200000, '\0');
  std::uint32_t state = 1;
  for (char& c : bytes) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  return bytes;
}();

const std::string kTarget = kDir + "Daten\\gross.dat";
const std::string kOutside = "C:\\Draussen\\gross.dat";
const std::string kOldCopy = kDir + "Daten\\gross.dat.alt";

// One patch entry to be written to kTarget from the old file at kOldCopy.
struct PatchTarget {
  fake::FakePlatform sys;
  std::uint64_t counted = 0;
  Bytes patch;
  Bytes result;
  PayloadEntry entry;
  EntryDelta delta;

  explicit PatchTarget(std::size_t insertSize = 70000) {
    // Made once for each size.
    static std::map<std::size_t, std::pair<Bytes, Bytes>> made;
    auto& [madeResult, madePatch] = made[insertSize];
    if (madePatch.empty()) {
      madeResult = Bytes(kOldBytes.begin(), kOldBytes.end());
      for (std::size_t i = 0; i < madeResult.size(); i += 5000) madeResult[i] = 'z';
      madeResult.insert(madeResult.begin() + 1000, insertSize, 'q');
      madePatch = MakePatch(Bytes(kOldBytes.begin(), kOldBytes.end()), madeResult);
    }
    result = madeResult;
    patch = madePatch;
    entry.name = "Daten\\gross.dat";
    entry.size = static_cast<std::uint32_t>(patch.size());
    entry.data = patch.data();
    delta = {true, static_cast<std::uint32_t>(kOldBytes.size()), CrcOf(kOldBytes),
             static_cast<std::uint32_t>(result.size()), Crc32c(result.data(), result.size())};
    sys.files.AddFile(kOldCopy, kOldBytes);
  }
  PatchedEntryOutcome Write() {
    return WritePatchedEntry(sys.files, kOldCopy, entry, delta, kTarget, [this](std::uint32_t n) { counted += n; });
  }
};

// Tests that a patch entry writes the new file from the old one where it
// lies now, counting every byte for the progress bar, and leaves nothing
// but the result: also when the old file cannot be mapped whole (a window,
// or plain reads), when the first temporary name is taken, and for a patch
// that reads no old file.
TEST(PatchedEntryTest, WritesTheResultFromTheOldFile) {
  struct Case {
    const char* label;
    std::function<void(PatchTarget&)> change;
  };
  const Case cases[] = {
      {"mapped whole", [](PatchTarget&) {}},
      {"mapped in a window",
       [](PatchTarget& t) { t.sys.files.InjectFault(fake::FileOp::Map, kOldCopy, platform::kErrorNotEnoughMemory, 1); }},
      {"read without a mapping",
       [](PatchTarget& t) { t.sys.files.InjectFault(fake::FileOp::Map, kOldCopy, platform::kErrorNotEnoughMemory); }},
      {"first temporary name taken", [](PatchTarget& t) { t.sys.files.AddFile(PatchedTemporaryName(kTarget, 0), "x"); }},
      {"no old file read",
       [](PatchTarget& t) {
         t.patch = MakePatch({}, t.result);
         t.entry.data = t.patch.data();
         t.entry.size = static_cast<std::uint32_t>(t.patch.size());
         t.delta.baseSize = t.delta.baseCrc = 0;
         t.sys.files.Delete(kOldCopy);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PatchTarget t(kResultPieceSize + 100000);  // more than one piece of the result
    c.change(t);
    std::vector<std::string> expected = t.sys.files.Files();
    expected.push_back(kTarget);
    std::sort(expected.begin(), expected.end());
    const PatchedEntryOutcome outcome = t.Write();
    EXPECT_TRUE(outcome.Written()) << PatchResultText(outcome.result);
    EXPECT_TRUE(t.sys.files.Contents(kTarget) == Text(t.result));
    EXPECT_EQ(t.counted, t.result.size());
    EXPECT_EQ(t.sys.files.Files(), expected);
  }
}

// Tests that an old file the caller holds is read through its handle after
// its name has gone, with neither a new open nor a sum of it; the CRC32C the
// caller summed must still be the patch's base: another is refused before
// the first byte is written, leaving nothing.
TEST(PatchedEntryTest, ReadsTheOldFileTheCallerHolds) {
  for (const bool summedRight : {true, false}) {
    SCOPED_TRACE(summedRight ? "summed right" : "summed otherwise");
    PatchTarget t;
    platform::OpenResult held = t.sys.files.OpenNoFollow(
        kOldCopy, platform::kGenericRead, platform::kFileShareRead | platform::kFileShareDelete, platform::kOpenExisting);
    ASSERT_TRUE(held.file);
    ASSERT_EQ(t.sys.files.Move(kOldCopy, kOldCopy + ".weg"), platform::kErrorSuccess);
    if (!summedRight) t.delta.baseCrc ^= 1;
    const std::vector<std::string> before = t.sys.files.Files();
    const std::size_t calls = t.sys.files.Log().size();
    const PatchedEntryOutcome outcome = WritePatchedEntry(
        t.sys.files, kOldCopy, t.entry, t.delta, kTarget, [&](std::uint32_t n) { t.counted += n; }, {}, {},
        held.file.get());
    for (std::size_t i = calls; i < t.sys.files.Log().size(); ++i) {
      const std::string& call = t.sys.files.Log()[i];
      EXPECT_FALSE(call.rfind("open ", 0) == 0 && call.find(kOldCopy) != std::string::npos) << call;
    }
    if (summedRight) {
      EXPECT_EQ(outcome.result, PatchResult::Applied);
      EXPECT_TRUE(t.sys.files.Contents(kTarget) == Text(t.result));
    } else {
      EXPECT_EQ(outcome.result, PatchResult::BaseCrcDiffers);
      EXPECT_EQ(t.counted, 0u);
      EXPECT_EQ(t.sys.files.Files(), before);
    }
  }
}

// Tests that a result the start-up made and checked is written as it is,
// without the old file: here gone from its place.
TEST(PatchedEntryTest, WritesAResultTheStartUpMade) {
  PatchTarget t;
  t.sys.files.Delete(kOldCopy);
  const std::size_t calls = t.sys.files.Log().size();
  const PatchedEntryOutcome outcome = WritePatchedEntry(
      t.sys.files, kOldCopy, t.entry, t.delta, kTarget, [&](std::uint32_t n) { t.counted += n; }, {}, {}, nullptr,
      &t.result);
  ASSERT_TRUE(outcome.Written()) << PatchResultText(outcome.result);
  EXPECT_TRUE(t.sys.files.Contents(kTarget) == Text(t.result));
  EXPECT_EQ(t.counted, t.result.size());
  for (std::size_t i = calls; i < t.sys.files.Log().size(); ++i)
    EXPECT_EQ(t.sys.files.Log()[i].find(kOldCopy), std::string::npos) << t.sys.files.Log()[i];
}

// Tests that a small old file is read whole in one call, without a mapping
// (which costs Wine four calls of its server), and gives the result.
TEST(PatchedEntryTest, ReadsASmallOldFileWhole) {
  PatchTarget t;
  const Bytes old(kOldBytes.begin(), kOldBytes.begin() + 5000);
  Bytes result = old;
  result.insert(result.begin() + 2000, 300, 'q');
  t.patch = MakePatch(old, result);
  t.entry.data = t.patch.data();
  t.entry.size = static_cast<std::uint32_t>(t.patch.size());
  t.delta = {true, static_cast<std::uint32_t>(old.size()), Crc32c(old.data(), old.size()),
             static_cast<std::uint32_t>(result.size()), Crc32c(result.data(), result.size())};
  t.sys.files.AddFile(kOldCopy, Text(old));
  ASSERT_TRUE(t.Write().Written());
  EXPECT_TRUE(t.sys.files.Contents(kTarget) == Text(result));
  int reads = 0, maps = 0;
  for (const std::string& call : t.sys.files.Log()) {
    reads += call == "read " + kOldCopy;
    maps += call.rfind("map ", 0) == 0;
  }
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(maps, 0);
}

// A patch whose recorded result (in its header and in the delta record
// alike) differs from what it makes: found only by the last check.
void RecordAnotherResult(PatchTarget& t) {
  t.patch[12] ^= 1;  // the header's result CRC32C
  t.entry.data = t.patch.data();
  t.delta.resultCrc ^= 1;
}

// Tests that a changed, resized, held or missing old file, a full disk, a
// record that does not match the patch, a result that differs from its
// record and a name (a file, a link) that appeared in the target's place
// each end the entry with nothing left behind: no target, no temporary file,
// the old file as it was, nothing written through the link. A result checked
// in memory and one checked under a temporary name.
TEST(PatchedEntryTest, FailsLeavingNothingBehind) {
  struct Case {
    const char* label;
    std::function<void(PatchTarget&)> change;
    PatchResult result;
    platform::Error error;
    platform::Error errorUnderTemporaryName = error;
  };
  const Case cases[] = {
      {"old file changed, same size",
       [](PatchTarget& t) {
         std::string changed = kOldBytes;
         changed[4000] = 'x';
         t.sys.files.AddFile(kOldCopy, changed);
       },
       PatchResult::BaseCrcDiffers, 0},
      {"old file of another size", [](PatchTarget& t) { t.sys.files.AddFile(kOldCopy, kOldBytes + "b"); },
       PatchResult::BaseSizeDiffers, 0},
      {"old file missing", [](PatchTarget& t) { t.sys.files.Delete(kOldCopy); }, PatchResult::ReadFailed,
       platform::kErrorFileNotFound},
      {"old file open for writing elsewhere",
       [](PatchTarget& t) {
         t.sys.files.HoldOpen(kOldCopy, platform::kGenericWrite, platform::kFileShareRead | platform::kFileShareWrite);
       },
       PatchResult::ReadFailed, platform::kErrorSharingViolation},
      {"disk full", [](PatchTarget& t) { t.sys.files.SetFreeSpace(100000); }, PatchResult::WriteFailed,
       platform::kErrorDiskFull},
      {"record says otherwise", [](PatchTarget& t) { t.delta.resultCrc ^= 1; }, PatchResult::ResultDiffers, 0},
      {"result differs from its record", RecordAnotherResult, PatchResult::ResultDiffers, 0},
      {"target appeared", [](PatchTarget& t) { t.sys.files.AddFile(kTarget, "planted"); }, PatchResult::WriteFailed,
       platform::kErrorFileExists, platform::kErrorAlreadyExists},
      {"link to a file outside planted at the target",
       [](PatchTarget& t) {
         t.sys.files.AddFile(kOutside, "outside");
         ASSERT_TRUE(t.sys.files.AddLink(kTarget, kOutside));
       },
       PatchResult::WriteFailed, platform::kErrorFileExists, platform::kErrorAlreadyExists},
  };
  for (const bool large : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (large ? ", under a temporary name" : ", in memory"));
      PatchTarget t(large ? kResultPieceSize + 100000 : 70000);
      c.change(t);
      const std::vector<std::string> before = t.sys.files.Tree(kDir);
      const PatchedEntryOutcome outcome = t.Write();
      EXPECT_EQ(outcome.result, c.result) << PatchResultText(outcome.result);
      EXPECT_EQ(outcome.error, large ? c.errorUnderTemporaryName : c.error);
      EXPECT_EQ(t.sys.files.Tree(kDir), before);
      if (t.sys.files.Exists(kOutside)) {
        EXPECT_EQ(t.sys.files.Contents(kOutside), "outside");
      }
    }
  }
}

// Tests that a result of at most one piece is checked before any of it is
// written: one that differs from its record writes nothing, and one that
// matches is written once, under its own name, handed over unflushed with
// its file still open; no temporary name is made for it.
TEST(PatchedEntryTest, ChecksASmallResultBeforeWritingIt) {
  PatchTarget wrong;
  RecordAnotherResult(wrong);
  EXPECT_EQ(wrong.Write().result, PatchResult::ResultDiffers);
  EXPECT_EQ(wrong.sys.files.WriteCalls(), 0);

  PatchTarget t;
  std::vector<std::string> handed;
  const PatchedEntryOutcome outcome = WritePatchedEntry(
      t.sys.files, kOldCopy, t.entry, t.delta, kTarget, [&](std::uint32_t n) { t.counted += n; }, {},
      [&](std::unique_ptr<platform::File> file, const std::string& path) {
        ASSERT_TRUE(file);
        handed.push_back(path);
      });
  ASSERT_TRUE(outcome.Written()) << PatchResultText(outcome.result);
  EXPECT_TRUE(t.sys.files.Contents(kTarget) == Text(t.result));
  EXPECT_EQ(t.counted, t.result.size());
  EXPECT_EQ(handed, std::vector<std::string>{kTarget});
  for (const std::string& call : t.sys.files.Log()) {
    EXPECT_EQ(call.find(".~patch"), std::string::npos) << call;
    EXPECT_NE(call, "flush " + kTarget);
  }
}

}  // namespace
