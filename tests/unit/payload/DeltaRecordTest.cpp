// The delta record of the container: read back as written, absent in a full
// update, and a damaged record refused by the read-back.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "ContainerBytes.h"
#include "payload/OpenedPayload.h"
#include "payload/PayloadContainer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

const std::vector<TestEntry> kEntries = {{"bin\\Kalmtor.exe", Bytes(300, 1)},
                                         {"Daten\\neu.dat", Bytes(5000, 2)},
                                         {"Daten\\gross.dat", Bytes(40, 3)}};
const std::vector<TestDelta> kSlots = {{1, 70000, 0x11111111, 71000, 0x22222222},
                                       {0},
                                       {1, 0x7FFFFF00, 0x33333333, 0x10000000, 0x44444444}};
constexpr std::uint64_t kBase = (std::uint64_t{18} << 48) | (std::uint64_t{17} << 32) | (2u << 16) | 5u;

PayloadContainer OpenOrFail(const Bytes& block) {
  PayloadContainer container;
  std::string reason;
  EXPECT_TRUE(PayloadContainer::Open(block.data(), block.size(), container, reason)) << reason;
  return container;
}

// Tests that a delta's base version and every slot read back as written, that
// the copy's total counts the patches' results, and that a full update reads
// as whole entries with no base.
TEST(DeltaRecordTest, ReadsBackAsWritten) {
  Bytes block = MakeContainer(kEntries);
  const PayloadContainer full = OpenOrFail(block);
  EXPECT_FALSE(full.IsDelta());
  EXPECT_EQ(full.BaseVersion(), 0u);
  EXPECT_FALSE(full.Delta(0).patch);
  EXPECT_EQ(full.ResultTotal(), full.TotalSize());

  PutDeltaRecord(block, kBase, kSlots);
  const PayloadContainer delta = OpenOrFail(block);
  std::string reason;
  EXPECT_TRUE(delta.CheckChecksums(reason)) << reason;
  EXPECT_EQ(delta.DeltaFormat(), 1u);
  EXPECT_EQ(delta.BaseVersion(), kBase);
  const EntryDelta first = delta.Delta(0);
  EXPECT_TRUE(first.patch);
  EXPECT_EQ(first.baseSize, 70000u);
  EXPECT_EQ(first.baseCrc, 0x11111111u);
  EXPECT_EQ(first.resultSize, 71000u);
  EXPECT_EQ(first.resultCrc, 0x22222222u);
  EXPECT_FALSE(delta.Delta(1).patch);
  EXPECT_EQ(delta.Delta(2).baseSize, 0x7FFFFF00u);
  EXPECT_EQ(delta.Delta(2).resultCrc, 0x44444444u);
  EXPECT_EQ(delta.ResultTotal(), 71000u + 5000u + 0x10000000u);
}

// Tests that the base names of patches that read another file come back
// with their slots, in slot order, and a patch of its own old file has none.
TEST(DeltaRecordTest, BaseNamesReadBackWithTheirSlots) {
  Bytes block = MakeContainer(kEntries);
  PutDeltaRecord(block, kBase,
                 {{2, 70000, 0x11111111, 71000, 0x22222222}, {1, 10, 1, 5000, 2}, {2, 90, 3, 40, 4}},
                 {"Programm\\alt.exe", "Daten\\gross.dat"});
  const PayloadContainer delta = OpenOrFail(block);
  std::string reason;
  EXPECT_TRUE(delta.CheckChecksums(reason)) << reason;
  EXPECT_EQ(delta.DeltaFormat(), 2u);
  EXPECT_EQ(delta.Delta(0).baseName, "Programm\\alt.exe");
  EXPECT_EQ(delta.Delta(0).baseSize, 70000u);
  EXPECT_TRUE(delta.Delta(1).patch);
  EXPECT_EQ(delta.Delta(1).baseName, "");
  EXPECT_EQ(delta.Delta(2).baseName, "Daten\\gross.dat");
  EXPECT_EQ(delta.Delta(2).resultCrc, 4u);
}

// Tests that a delta image's packed tables read as the plain tables they
// came from (names, sizes, data, checksums, the delta record with its base
// names), that they take a small part of the plain layout's 51,220 bytes, and
// that a copy of the container still reads them after the original is gone.
TEST(DeltaRecordTest, PackedTablesReadAsThePlainOnes) {
  Bytes plain = MakeContainer(kEntries);
  PutDeltaRecord(plain, kBase, {{2, 70000, 0x11111111, 71000, 0x22222222}, {0}, {1, 90, 3, 40, 4}},
                 {"Programm\\alt.exe"});
  const Bytes packed = PackTables(plain);
  EXPECT_LT(packed.size() - PayloadContainer::kPackedTablesOffset, 1000u + 5340u);
  const PayloadContainer reference = OpenOrFail(plain);
  std::optional<PayloadContainer> original(OpenOrFail(packed));
  const PayloadContainer container = *original;
  original.reset();
  EXPECT_TRUE(container.TablesPacked());
  EXPECT_EQ(container.DataOffset(), packed.size() - 5340u);
  std::string reason;
  EXPECT_TRUE(container.CheckChecksums(reason)) << reason;
  ASSERT_EQ(container.EntryCount(), reference.EntryCount());
  EXPECT_EQ(container.Capacity(), reference.Capacity());
  for (std::uint32_t i = 0; i < container.EntryCount(); ++i) {
    const PayloadEntry entry = container.Entry(i);
    EXPECT_EQ(entry.name, reference.EntryName(i));
    EXPECT_EQ(Bytes(entry.data, entry.data + entry.size), kEntries[i].data);
    EXPECT_EQ(container.StoredChecksum(i), reference.StoredChecksum(i));
    EXPECT_EQ(container.Delta(i).patch, reference.Delta(i).patch);
    EXPECT_EQ(container.Delta(i).baseName, reference.Delta(i).baseName);
    EXPECT_EQ(container.Delta(i).resultCrc, reference.Delta(i).resultCrc);
  }
  EXPECT_EQ(container.Delta(0).baseName, "Programm\\alt.exe");
  EXPECT_EQ(container.BaseVersion(), kBase);
}

// Tests that packed tables that cannot be read as a whole are refused before
// any entry is handed out, and that a bit flipped in them is refused by the
// opening or by the read-back, or changes only bytes nothing reads (the
// checksum slots of unused entries): the entries read as they were.
TEST(DeltaRecordTest, DamagedPackedTablesAreRefused) {
  Bytes plain = MakeContainer(kEntries);
  PutDeltaRecord(plain, kBase, kSlots);
  const Bytes packed = PackTables(plain);
  const std::size_t length = packed[8] | (packed[9] << 8);
  struct Case {
    const char* label;
    std::function<Bytes()> make;
  };
  const Case refusedByOpen[] = {
      {"length past the block", [&] { Bytes b = packed; PutLittleEndian32(b, 8, static_cast<std::uint32_t>(b.size())); return b; }},
      {"tables cut short", [&] { return PackTables(plain, 1); }},
      {"length past the tables' end", [&] { Bytes b = packed; PutLittleEndian32(b, 8, static_cast<std::uint32_t>(length + 1)); return b; }},
      {"length short of the tables' end", [&] { Bytes b = packed; PutLittleEndian32(b, 8, static_cast<std::uint32_t>(length - 1)); return b; }},
      {"tables in the fixed layout", [&] {
         const Bytes fixed(plain.begin(), plain.begin() + PayloadContainer::kDataOffset);
         return PackedBlock(fixed, Crc32c(fixed.data(), fixed.size()), plain.data() + fixed.size(),
                            plain.size() - fixed.size());
       }},
      {"block cut in the header", [&] { return Bytes(packed.begin(), packed.begin() + 10); }},
  };
  for (const Case& c : refusedByOpen) {
    SCOPED_TRACE(c.label);
    const Bytes block = c.make();
    PayloadContainer container;
    std::string reason;
    EXPECT_FALSE(PayloadContainer::Open(block.data(), block.size(), container, reason));
    EXPECT_NE(reason.find("Das Update-Paket ist besch\xE4" "digt"), std::string::npos) << reason;
    EXPECT_EQ(container.EntryCount(), 0u);
  }
  const PayloadContainer reference = OpenOrFail(plain);
  for (std::size_t at = PayloadContainer::kPackedTablesOffset; at < PayloadContainer::kPackedTablesOffset + length; ++at) {
    Bytes block = packed;
    block[at] ^= 0x10;
    PayloadContainer container;
    std::string reason;
    if (!PayloadContainer::Open(block.data(), block.size(), container, reason) || !container.CheckChecksums(reason))
      continue;
    SCOPED_TRACE(at);
    EXPECT_EQ(container.EntryCount(), reference.EntryCount());
    EXPECT_EQ(container.BaseVersion(), reference.BaseVersion());
    for (std::uint32_t i = 0; i < container.EntryCount(); ++i) {
      EXPECT_EQ(container.EntryName(i), reference.EntryName(i));
      EXPECT_EQ(container.EntrySize(i), reference.EntrySize(i));
      EXPECT_EQ(container.StoredChecksum(i), reference.StoredChecksum(i));
      const EntryDelta a = container.Delta(i), b = reference.Delta(i);
      EXPECT_TRUE(a.patch == b.patch && a.baseSize == b.baseSize && a.baseCrc == b.baseCrc &&
                  a.resultSize == b.resultSize && a.resultCrc == b.resultCrc && a.baseName == b.baseName);
    }
  }
}

struct BadDelta {
  const char* label;
  std::function<void(Bytes&)> damage;
  const char* reasonPart;
};

void PrintTo(const BadDelta& c, std::ostream* os) { *os << c.label; }

class BadDeltaRecordTest : public testing::TestWithParam<BadDelta> {};

// Tests that a delta record that is damaged, of another format, or claims
// what a container cannot hold fails the read-back with a German reason.
TEST_P(BadDeltaRecordTest, IsRefusedByTheReadBack) {
  Bytes block = MakeContainer(kEntries);
  PutDeltaRecord(block, kBase, kSlots);
  GetParam().damage(block);
  const PayloadContainer container = OpenOrFail(block);
  std::string reason;
  EXPECT_FALSE(container.CheckChecksums(reason));
  EXPECT_NE(reason.find(GetParam().reasonPart), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDeltaRecordTest,
    testing::Values(
        BadDelta{"bit in a slot", [](Bytes& b) { b[PayloadContainer::kDeltaSlotsOffset + 9] ^= 1; },
                 "die Delta-Angaben stimmen nicht mit ihrer Pr\xFC""fsumme \xFC""berein"},
        BadDelta{"another format", [](Bytes& b) { PutDeltaRecord(b, kBase, kSlots, {}, 3); }, "unbekannte Format 3"},
        BadDelta{"unknown kind", [](Bytes& b) { PutDeltaRecord(b, kBase, {{3}}); }, "Eintrag 0 ist ung\xFCltig"},
        BadDelta{"named base in format 1",
                 [](Bytes& b) { PutDeltaRecord(b, kBase, {{2, 5, 1, 1, 1}}, {"Daten\\alt.dat"}, 1); },
                 "Eintrag 0 ist ung\xFCltig"},
        BadDelta{"base above the installation",
                 [](Bytes& b) { PutDeltaRecord(b, kBase, {{2, 5, 1, 1, 1}}, {"Daten\\..\\..\\Windows\\win.ini"}); },
                 "die Basisdatei von Eintrag 0 \"Daten\\..\\..\\Windows\\win.ini\""},
        BadDelta{"base on a drive", [](Bytes& b) { PutDeltaRecord(b, kBase, {{2, 5, 1, 1, 1}}, {"C:\\Windows\\win.ini"}); },
                 "die Basisdatei von Eintrag 0"},
        BadDelta{"base from the root", [](Bytes& b) { PutDeltaRecord(b, kBase, {{2, 5, 1, 1, 1}}, {"\\Windows\\win.ini"}); },
                 "die Basisdatei von Eintrag 0"},
        BadDelta{"base on a share",
                 [](Bytes& b) { PutDeltaRecord(b, kBase, {{2, 5, 1, 1, 1}}, {"\\\\server\\share\\x.dat"}); },
                 "die Basisdatei von Eintrag 0"},
        BadDelta{"empty base name", [](Bytes& b) { PutDeltaRecord(b, kBase, {{2, 5, 1, 1, 1}}, {""}); },
                 "die Basisdatei von Eintrag 0"},
        BadDelta{"base name without its end",
                 [](Bytes& b) {
                   PutDeltaRecord(b, kBase, {{2, 5, 1, 1, 1}}, {std::string(PayloadContainer::kDeltaNamesSize, 'a')});
                 },
                 "die Basisdatei von Eintrag 0"},
        BadDelta{"named base of size 0", [](Bytes& b) { PutDeltaRecord(b, kBase, {{2, 0, 0, 1, 1}}, {"Daten\\alt.dat"}); },
                 "Eintrag 0 ist ung\xFCltig"},
        BadDelta{"base name without its patch",
                 [](Bytes& b) {
                   b[PayloadContainer::kDeltaNamesOffset] = 'x';
                   PutDeltaRecord(b, kBase, kSlots, {}, 2);
                 },
                 "\xFC""berz\xE4hlige Basisnamen"},
        BadDelta{"patch in an unused slot",
                 [](Bytes& b) { PutDeltaRecord(b, kBase, {{0}, {0}, {0}, {1, 1, 1, 1, 1}}); },
                 "Eintrag 3 ist ung\xFCltig"},
        BadDelta{"results beyond the progress range",
                 [](Bytes& b) { PutDeltaRecord(b, kBase, {{1, 1, 1, 0x7FFFFFFF, 1}}); }, "gr\xF6\xDF" "er als 2 GiB"}),
    [](const testing::TestParamInfo<BadDelta>& info) {
      std::string name = info.param.label;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

}  // namespace

namespace {

// Tests that the start-up's read-back takes in the delta record: a sound
// delta passes, a damaged record is refused.
TEST(DeltaRecordTest, StartUpReadBackChecksTheDeltaRecord) {
  Bytes block = MakeContainer(kEntries);
  PutDeltaRecord(block, kBase, kSlots);
  OpenedPayload payload;
  payload.packed = true;
  payload.container = OpenOrFail(block);
  EXPECT_EQ(CheckPayloadData(payload), "");
  block[PayloadContainer::kDeltaSlotsOffset] ^= 1;
  EXPECT_NE(CheckPayloadData(payload).find("Delta-Angaben"), std::string::npos);
}

}  // namespace
