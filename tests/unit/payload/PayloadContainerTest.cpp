/*
 * Checks that PayloadContainer::Open accepts blocks built by MakeContainer, reads names and sizes
 * from the header tables, and points each entry's data into the caller's block at a running
 * offset. It also checks that a broken header or name is refused as a whole, with a reason that
 * starts with the German broken-package prefix. A container that opens can still fail
 * CheckChecksums once its data, a name or a stored checksum is damaged. The order is always Open
 * first, then the read-back. CheckPayloadData runs that read-back for an OpenedPayload only when
 * the payload is packed and has no refusal.
 */
#include "payload/PayloadContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "payload/ContainerBytes.h"
#include "payload/OpenedPayload.h"

namespace {

// Entry contents of `count` copies of `value`, so a test can tell which entry a data pointer
// reached by the byte it reads there.
std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t value) {
  return std::vector<std::uint8_t>(count, value);
}

// A failed Open only records a non-fatal failure with its reason, so the test goes on with
// whatever Open left in the container.
PayloadContainer OpenOrFail(const std::vector<std::uint8_t>& block) {
  PayloadContainer container;
  std::string reason;
  EXPECT_TRUE(PayloadContainer::Open(block.data(), block.size(), container, reason)) << reason;
  return container;
}

// Tests that an unpacked stub and a container with count 0 both read as empty.
TEST(PayloadContainerTest, EmptyContainersHaveNoEntries) {
  // A default-constructed container stands for an Updater with no payload packed in: no entries,
  // no bytes, and an empty walk.
  PayloadContainer unpacked;
  EXPECT_EQ(unpacked.EntryCount(), 0u);
  EXPECT_EQ(unpacked.TotalSize(), 0u);
  EXPECT_TRUE(unpacked.begin() == unpacked.end());

  // A block whose count is 0 must open and read the same as the unpacked stub.
  const auto block = MakeContainer({});
  const PayloadContainer container = OpenOrFail(block);
  EXPECT_EQ(container.EntryCount(), 0u);
  EXPECT_EQ(container.TotalSize(), 0u);
  EXPECT_TRUE(container.begin() == container.end());
}

// Tests names byte for byte (99 bytes, code page 1252), size-0 entries and
// that data points into the block at the running offset.
TEST(PayloadContainerTest, ReadsEntriesInPlace) {
  // 4 bytes of "bin\\" plus 95 of 'x' make 99, the long name the test expects back byte for byte.
  const std::string longName = "bin\\" + std::string(95, 'x');
  ASSERT_EQ(longName.size(), 99u);
  const auto block = MakeContainer({{"a.txt", Bytes(3, 1)},
                                    {"leer.dat", {}},
                                    {"M\xE4rz\\b.txt", Bytes(5, 2)},
                                    {longName, Bytes(2, 3)}});
  const PayloadContainer container = OpenOrFail(block);

  ASSERT_EQ(container.EntryCount(), 4u);
  // 3 + 0 + 5 + 2 = 10 bytes of data over the four entries.
  EXPECT_EQ(container.TotalSize(), 10u);
  EXPECT_EQ(container.EntryName(2), "M\xE4rz\\b.txt");
  EXPECT_EQ(container.EntryName(3), longName);
  EXPECT_EQ(container.EntrySize(1), 0u);

  const std::uint8_t* data = block.data() + PayloadContainer::kDataOffset;
  // Running sums of the sizes 3, 0, 5 and 2: the empty entry 1 shares offset 3 with entry 2.
  const std::vector<std::size_t> offsets = {0, 3, 3, 8};
  std::uint32_t visited = 0;
  // The walk and random access through Entry must agree on index, data pointer and name for each
  // entry.
  for (const PayloadEntry entry : container) {
    EXPECT_EQ(entry.index, visited);
    EXPECT_EQ(entry.data, data + offsets[visited]) << "entry " << visited;
    EXPECT_EQ(container.Entry(visited).data, entry.data) << "entry " << visited;
    EXPECT_EQ(container.Entry(visited).name, entry.name);
    ++visited;
  }
  EXPECT_EQ(visited, 4u);
  // Entry 2 holds five bytes of 2 and entry 3 two bytes of 3, so reading them proves the pointers
  // reach the right bytes.
  EXPECT_EQ(container.Entry(2).data[0], 2);
  EXPECT_EQ(container.Entry(3).data[1], 3);
}

// Tests that a caller skipping an entry in the walk still gets the next
// entry's data at the right place.
TEST(PayloadContainerTest, WalkAdvancesPastSkippedEntries) {
  // Entry 0 is 7 bytes long, so entry 1 must start 7 bytes into the data area.
  const auto block = MakeContainer({{"skip.me", Bytes(7, 9)}, {"next", Bytes(1, 4)}});
  const PayloadContainer container = OpenOrFail(block);
  auto it = container.begin();
  ++it;  // the caller ignores entry 0 entirely
  // The iterator reaches entry 1's data without entry 0 ever being dereferenced, so it advances by
  // the sizes and not by anything done while reading an entry.
  EXPECT_EQ((*it).data, block.data() + PayloadContainer::kDataOffset + 7);
  EXPECT_EQ((*it).data[0], 4);
}

// Tests that slot 299 of a full container reads the last size and name slots.
TEST(PayloadContainerTest, FullContainerReadsLastSlot) {
  std::vector<TestEntry> entries;
  // Sizes cycle through 0, 1 and 2, and the fill byte is i cut to 8 bits.
  for (int i = 0; i < 300; ++i) entries.push_back({"f" + std::to_string(i), Bytes(i % 3, std::uint8_t(i))});
  const auto block = MakeContainer(entries);
  const PayloadContainer container = OpenOrFail(block);
  ASSERT_EQ(container.EntryCount(), 300u);
  const PayloadEntry last = container.Entry(299);
  EXPECT_EQ(last.name, "f299");
  EXPECT_EQ(last.size, 2u);
  // Entry 299 has 299 % 3 = 2 bytes and is the last entry, so its data ends where the block ends.
  EXPECT_EQ(last.data, block.data() + block.size() - 2);
  // The fill byte for i = 299 wraps to 299 % 256 = 43.
  EXPECT_EQ(last.data[1], 299 % 256);
}

// The label names the case in test output, breakIt damages a valid block in place, and reasonPart
// must appear somewhere in the refusal reason.
struct BrokenCase {
  const char* label;
  std::function<void(std::vector<std::uint8_t>&)> breakIt;
  const char* reasonPart;
};

// Lets gtest print a case by its label instead of dumping the bytes of the std::function.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.label; }

class BrokenContainerTest : public testing::TestWithParam<BrokenCase> {};

// Clears the whole slot first, then copies at most a slot's worth, so a name as long as the slot
// leaves no NUL, which is what the unterminated-name case needs.
void SetName(std::vector<std::uint8_t>& block, std::uint32_t index, const std::string& name) {
  std::uint8_t* slot = &block[PayloadContainer::kNameTableOffset + index * PayloadContainer::kNameSlotSize];
  std::memset(slot, 0, PayloadContainer::kNameSlotSize);
  std::memcpy(slot, name.data(), std::min<std::size_t>(name.size(), PayloadContainer::kNameSlotSize));
}

// Writes entry `index`'s 32-bit little-endian size into the size table.
void SetSize(std::vector<std::uint8_t>& block, std::uint32_t index, std::uint32_t size) {
  PutLittleEndian32(block, PayloadContainer::kSizeTableOffset + 4 * index, size);
}

// Tests that a broken container is refused as a whole with a German reason,
// without reading past the end of the (exactly sized) block.
TEST_P(BrokenContainerTest, IsRefused) {
  // The two entries hold 4 + 6 = 10 bytes of data; the capacity case below writes 9 to the
  // capacity field, one byte short of that.
  auto block = MakeContainer({{"a.txt", Bytes(4, 1)}, {"bin\\b.dll", Bytes(6, 2)}}, 16);
  GetParam().breakIt(block);
  // A fresh vector exactly as large as the block, so a read past its end leaves the allocation
  // instead of landing in spare vector capacity.
  std::vector<std::uint8_t> exact(block);  // a fresh allocation exactly as large as the block
  PayloadContainer container;
  std::string reason;
  EXPECT_FALSE(PayloadContainer::Open(exact.data(), exact.size(), container, reason));
  // After a refusal the container must read as empty, so none of the block is partly accepted.
  EXPECT_EQ(container.EntryCount(), 0u);
  // rfind with position 0 finds the prefix only at the start, so the reason must begin with it.
  EXPECT_EQ(reason.rfind("Das Update-Paket ist besch\xE4""digt: ", 0), 0u) << reason;
  EXPECT_NE(reason.find(GetParam().reasonPart), std::string::npos) << reason;
}

// Each case renames only entry 1, leaving entry 0 valid, so the refusal rests on that one name.
const auto kUnsafeName = [](std::string name) {
  return [name](std::vector<std::uint8_t>& block) { SetName(block, 1, name); };
};

// Cases with a bad name must be refused on name rules alone; the other cases cut the block, raise
// the count, or make the sizes wrap or exceed the stored capacity.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenContainerTest,
    testing::Values(
        BrokenCase{"shorter than the header", [](auto& b) { b.resize(PayloadContainer::kDataOffset - 1); },
                   "Kopf"},
        BrokenCase{"count above 300", [](auto& b) { PutLittleEndian32(b, PayloadContainer::kCountOffset, 301); },
                   "300"},
        BrokenCase{"sizes overflow 32 bits",
                   [](auto& b) {
                     // 0xFFFFFFFF + 2 does not fit in 32 bits, so the summed sizes wrap.
                     SetSize(b, 0, 0xFFFFFFFFu);
                     SetSize(b, 1, 2);
                   },
                   "32 Bit"},
        BrokenCase{"sizes above capacity",
                   [](auto& b) { PutLittleEndian32(b, PayloadContainer::kCapacityOffset, 9); }, "Kapazit\xE4t"},
        BrokenCase{"data cut short", [](auto& b) { b.resize(b.size() - 1); }, "unvollst\xE4ndig"},
        BrokenCase{"name slot without NUL",
                   [](auto& b) { SetName(b, 0, std::string(PayloadContainer::kNameSlotSize, 'n')); },
                   "nicht abgeschlossen"},
        BrokenCase{"empty name", kUnsafeName(""), "leer"},
        BrokenCase{"leading backslash", kUnsafeName("\\bin\\b.dll"), "Backslash"},
        BrokenCase{"trailing backslash", kUnsafeName("bin\\"), "Backslash"},
        BrokenCase{"empty component", kUnsafeName("bin\\\\b.dll"), "leeren Pfadteil"},
        BrokenCase{"parent component", kUnsafeName("..\\b.dll"), "\"..\""},
        BrokenCase{"inner parent component", kUnsafeName("bin\\..\\..\\b.dll"), "\"..\""},
        BrokenCase{"dot component", kUnsafeName("bin\\.\\b.dll"), "\".\""},
        BrokenCase{"drive", kUnsafeName("C:b.dll"), "Zeichen"},
        BrokenCase{"stream", kUnsafeName("b.dll:evil"), "Zeichen"},
        BrokenCase{"forward slash", kUnsafeName("bin/../b.dll"), "Zeichen"},
        BrokenCase{"control character", kUnsafeName("b\x01.dll"), "Zeichen"},
        BrokenCase{"less than", kUnsafeName("b<.dll"), "Zeichen"},
        BrokenCase{"greater than", kUnsafeName("b>.dll"), "Zeichen"},
        BrokenCase{"quote", kUnsafeName("b\".dll"), "Zeichen"},
        BrokenCase{"pipe", kUnsafeName("b|.dll"), "Zeichen"},
        BrokenCase{"question mark", kUnsafeName("b?.dll"), "Zeichen"},
        BrokenCase{"asterisk", kUnsafeName("b*.dll"), "Zeichen"},
        BrokenCase{"device with extension", kUnsafeName("Hilfe\\NUL.txt"), "\"NUL.txt\" ist ein Ger\xE4tename"},
        BrokenCase{"device in lower case", kUnsafeName("nul.txt"), "\"nul.txt\" ist ein Ger\xE4tename"},
        BrokenCase{"device with two extensions", kUnsafeName("Com1.tar.gz"), "Ger\xE4tename"},
        BrokenCase{"device as a folder", kUnsafeName("aux\\b.dll"), "\"aux\" ist ein Ger\xE4tename"},
        BrokenCase{"device without extension", kUnsafeName("bin\\CON"), "Ger\xE4tename"},
        BrokenCase{"printer", kUnsafeName("PRN.log"), "Ger\xE4tename"},
        BrokenCase{"last port", kUnsafeName("lpt9"), "Ger\xE4tename"},
        BrokenCase{"port with superscript digit", kUnsafeName("COM\xB9.txt"), "Ger\xE4tename"},
        BrokenCase{"device with blank before the extension", kUnsafeName("nul .txt"), "Ger\xE4tename"},
        BrokenCase{"console output", kUnsafeName("Daten\\CONOUT$"), "\"CONOUT$\" ist ein Ger\xE4tename"},
        BrokenCase{"console input in lower case", kUnsafeName("conin$.txt"), "Ger\xE4tename"},
        BrokenCase{"short name of the main program", kUnsafeName("bin\\KALMTO~1.EXE"),
                   "\"KALMTO~1.EXE\" hat die Form eines kurzen Dateinamens"},
        BrokenCase{"short name of a folder", kUnsafeName("Dokume~12\\a.txt"), "kurzen Dateinamens"},
        BrokenCase{"main program as a folder", kUnsafeName("bin\\Kalmtor.exe\\inner.dll"),
                   "der Ordner \"Kalmtor.exe\" tr\xE4gt den Namen eines Programms"},
        BrokenCase{"second program inside a folder name", kUnsafeName("alt-ostrel.exe-1\\b.dll"),
                   "Namen eines Programms"},
        BrokenCase{"trailing dot", kUnsafeName("liesmich.txt."), "\"liesmich.txt.\" endet mit einem Punkt"},
        BrokenCase{"folder with trailing dot", kUnsafeName("bin.\\b.dll"), "\"bin.\" endet mit einem Punkt"},
        BrokenCase{"trailing blank", kUnsafeName("b.dll "), "endet mit einem Leerzeichen"},
        BrokenCase{"folder with trailing blank", kUnsafeName("bin \\b.dll"), "\"bin \" endet mit einem Leerzeichen"},
        BrokenCase{"dots only", kUnsafeName("bin\\..."), "endet mit einem Punkt"}),
    [](const testing::TestParamInfo<BrokenCase>& info) {
      // The label becomes the test's name, with blanks turned into underscores because gtest
      // accepts only letters, digits and underscores there.
      std::string name = info.param.label;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

// Same shape as BrokenCase, but damage is applied only after the intact block has passed the
// read-back.
struct DamageCase {
  const char* label;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  const char* reasonPart;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

class DamagedDataTest : public testing::TestWithParam<DamageCase> {};

// Entry 1 is longer than three streams of the instruction's way.
const std::vector<TestEntry> kChecked = {{"a.txt", Bytes(4000, 1)},
                                         {"bin\\b.dll", Bytes(20000, 2)},
                                         {"leer.dat", {}},
                                         {"bin\\OSTREL.EXE", Bytes(700, 3)}};

// XOR with 0x10 flips a single bit, so exactly one byte differs from the intact block.
void FlipBit(std::vector<std::uint8_t>& block, std::size_t offset) { block[offset] ^= 0x10; }

// Tests that a damaged container, which opens, fails the read-back with the
// broken-payload message naming the first damaged entry, and that the intact
// one passes.
TEST_P(DamagedDataTest, IsRefusedByTheReadBack) {
  // Checking the intact block first shows that any later failure comes from the damage alone.
  auto block = MakeContainer(kChecked);
  PayloadContainer intact;
  std::string reason;
  ASSERT_TRUE(PayloadContainer::Open(block.data(), block.size(), intact, reason)) << reason;
  EXPECT_TRUE(intact.CheckChecksums(reason)) << reason;

  GetParam().damage(block);
  PayloadContainer container;
  // The damaged block must still open; the data checksums are caught only by CheckChecksums, not
  // by Open.
  ASSERT_TRUE(PayloadContainer::Open(block.data(), block.size(), container, reason)) << reason;
  EXPECT_FALSE(container.CheckChecksums(reason));
  EXPECT_EQ(reason.rfind("Das Update-Paket ist besch\xE4""digt: ", 0), 0u) << reason;
  EXPECT_NE(reason.find(GetParam().reasonPart), std::string::npos) << reason;
}

// Start of the data area, so the data cases can offset from it.
constexpr std::size_t kData = PayloadContainer::kDataOffset;

// Entry 1 spans data bytes 4000 to 23999, so kData + 4000 + 12345 lands inside it. A flipped name
// bit is reported as a header checksum mismatch, and zeroing the last 500 bytes spoils only entry
// 3, which is 700 bytes long.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDataTest,
    testing::Values(
        DamageCase{"bit in the first entry", [](auto& b) { FlipBit(b, kData); },
                   "Eintrag 0 \"a.txt\": die Daten stimmen nicht mit ihrer Pr\xFC""fsumme \xFC""berein!"},
        DamageCase{"bit in a middle entry", [](auto& b) { FlipBit(b, kData + 4000 + 12345); },
                   "Eintrag 1 \"bin\\b.dll\": die Daten"},
        DamageCase{"bit in the last entry", [](auto& b) { FlipBit(b, b.size() - 1); },
                   "Eintrag 3 \"bin\\OSTREL.EXE\": die Daten"},
        // A cut download maps with zeros where its end is missing.
        DamageCase{"data area cut", [](auto& b) { std::fill(b.end() - 500, b.end(), 0); },
                   "Eintrag 3 \"bin\\OSTREL.EXE\": die Daten"},
        DamageCase{"bit in a name", [](auto& b) { FlipBit(b, PayloadContainer::kNameTableOffset); },
                   "der Kopf stimmt nicht mit seiner Pr\xFC""fsumme \xFC""berein"},
        DamageCase{"bit in a stored checksum", [](auto& b) { FlipBit(b, PayloadContainer::kEntryChecksumOffset + 8); },
                   "Eintrag 2 \"leer.dat\""},
        DamageCase{"no record",
                   [](auto& b) { std::fill_n(b.begin() + PayloadContainer::kReservedOffset, 12, 0); },
                   "es enth\xE4lt keine Pr\xFC""fsummen"},
        DamageCase{"record of another format",
                   [](auto& b) { PutLittleEndian32(b, PayloadContainer::kChecksumFormatOffset, 2); },
                   "unbekannte Format 2"}),
    [](const testing::TestParamInfo<DamageCase>& info) {
      // Same label-to-name conversion as for the broken cases.
      std::string name = info.param.label;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

// Tests that the start-up's read-back checks a packed payload only: an
// unpacked Updater and an already refused payload keep what they had.
TEST(PayloadContainerTest, CheckPayloadDataChecksPackedPayloadsOnly) {
  // Entry 0's first data byte is flipped, so the read-back must name "Eintrag 0".
  auto block = MakeContainer(kChecked);
  FlipBit(block, kData);
  OpenedPayload packed;
  packed.packed = true;
  std::string reason;
  ASSERT_TRUE(PayloadContainer::Open(block.data(), block.size(), packed.container, reason)) << reason;
  EXPECT_NE(CheckPayloadData(packed).find("Eintrag 0"), std::string::npos);

  // A default OpenedPayload is not packed, so there is nothing to read back and the result is
  // empty.
  EXPECT_EQ(CheckPayloadData(OpenedPayload{}), "");
  // A payload that already carries a refusal is not checked again; its own refusal stands and the
  // read-back adds nothing.
  OpenedPayload refused;
  refused.packed = true;
  refused.refusal = "Das Update-Paket ist besch\xE4""digt: mehr als 300 Eintr\xE4ge (301)!";
  EXPECT_EQ(CheckPayloadData(refused), "");
}

// Tests that a null block is refused rather than read.
TEST(PayloadContainerTest, NullBlockIsRefused) {
  // Open must report a null block as a failure with a reason instead of reading from it.
  PayloadContainer container;
  std::string reason;
  EXPECT_FALSE(PayloadContainer::Open(nullptr, 0, container, reason));
  EXPECT_FALSE(reason.empty());
}

}  // namespace
