// The tables' stream of a delta image: it gives the fixed layout back byte for
// byte, refuses tables it cannot carry, and a stream that is cut, runs on or
// claims more than the layout holds expands to nothing.
#include <gtest/gtest.h>

#include <string>

#include "ContainerBytes.h"
#include "payload/PackedTables.h"
#include "payload/PayloadContainer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Tables(const Bytes& block) { return Bytes(block.begin(), block.begin() + PayloadContainer::kDataOffset); }

const std::vector<TestEntry> kEntries = {{"bin\\Kalmtor.exe", Bytes(300, 1)},
                                         {"Daten\\neu.dat", Bytes(5000, 2)},
                                         {"leer.dat", {}}};

// Every slot used: 300 entries with the longest names, the largest numbers
// and results as far from their bases as they get, the first 128 patches of another file whose names fill the base
// names area to its last byte (127 of 99 bytes and one of 71, each with its NUL).
Bytes FullestTables() {
  std::vector<TestEntry> entries;
  std::vector<TestDelta> slots;
  std::vector<std::string> baseNames;
  for (std::uint32_t i = 0; i < 300; ++i) {
    std::string name = "Daten\\" + std::to_string(i) + "\\";
    name.resize(PayloadContainer::kMaxNameLength, 'x');
    entries.push_back({name, {static_cast<std::uint8_t>(i)}});
    const bool grows = i % 2 == 1;
    slots.push_back({i < 128 ? 2u : 1u, grows ? 0u : 0xFFFFFFFFu, 0x80000000u + i, grows ? 0xFFFFFFFFu : 0u,
                     0xFFFFFFFFu - i});
    if (i < 128) baseNames.push_back(name.substr(0, i < 127 ? PayloadContainer::kMaxNameLength : 71));
  }
  Bytes block = MakeContainer(entries, 0xFFFFFFFF);
  PutDeltaRecord(block, ~std::uint64_t{0}, slots, baseNames);
  EXPECT_NE(block[PayloadContainer::kDataOffset - 2], 0);
  return Tables(block);
}

struct Shape {
  const char* label;
  Bytes tables;
  std::size_t longestStream;
};

// Tests that the stream gives back exactly the tables it was made from, for
// a full update's tables, a delta with and without base names, and the
// fullest tables the layout holds; a delta's stream is a small part of them.
TEST(PackedTablesTest, ExpandsToTheTablesItWasMadeFrom) {
  Bytes delta1 = MakeContainer(kEntries);
  PutDeltaRecord(delta1, 0x0012001100020004u, {{1, 70000, 0x11111111, 71000, 0x22222222}, {0}, {0}});
  Bytes delta2 = MakeContainer(kEntries);
  PutDeltaRecord(delta2, 0x0012001100020004u, {{2, 70000, 1, 71000, 2}, {1, 5, 3, 5000, 4}, {0}},
                 {"Programm\\alt.exe"});
  const Shape shapes[] = {
      {"full update", Tables(MakeContainer(kEntries)), 120},
      {"delta", Tables(delta1), 120},
      {"delta with a base name", Tables(delta2), 150},
      {"every slot used", FullestTables(), kMaxCompactTablesSize},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.label);
    const std::optional<Bytes> stream = CompactTables(shape.tables.data());
    ASSERT_TRUE(stream.has_value());
    EXPECT_LE(stream->size(), shape.longestStream);
    Bytes back;
    ASSERT_TRUE(ExpandTables(stream->data(), stream->size(), back));
    EXPECT_TRUE(back == shape.tables);
  }
}

// Tests that tables holding bytes the stream has no place for are not
// packed: the packer must not write tables that read back otherwise.
TEST(PackedTablesTest, TablesItCannotCarryAreRefused) {
  Bytes delta = MakeContainer(kEntries);
  PutDeltaRecord(delta, 1, {{1, 7, 1, 7, 2}, {0}, {0}});
  const Bytes tables = Tables(delta);
  struct Case {
    const char* label;
    std::size_t at;
  };
  const Case cases[] = {
      {"a checksum in an unused slot", PayloadContainer::kEntryChecksumOffset + 4 * 3},
      {"a byte behind a name's NUL", PayloadContainer::kNameTableOffset + 99},
      {"a size in an unused slot", PayloadContainer::kSizeTableOffset + 4 * 299},
      {"a base size in a whole entry's slot", PayloadContainer::kDeltaSlotsOffset + 20 + 4},
      {"a byte in the reserved block's rest", PayloadContainer::kDeltaOffset - 1},
      {"a count over 300", PayloadContainer::kCountOffset + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes damaged = tables;
    damaged[c.at] ^= 0x01;
    EXPECT_FALSE(CompactTables(damaged.data()).has_value());
  }
  Bytes unterminated = tables;
  std::fill_n(&unterminated[PayloadContainer::kNameTableOffset], PayloadContainer::kNameSlotSize, 'x');
  EXPECT_FALSE(CompactTables(unterminated.data()).has_value());
}

// Tests that a stream cut anywhere, with a byte more, or claiming more than
// the layout holds expands to nothing.
TEST(PackedTablesTest, MalformedStreamsAreRefused) {
  Bytes delta = MakeContainer(kEntries);
  PutDeltaRecord(delta, 1, {{2, 7, 1, 7, 2}, {0}, {0}}, {"Programm\\alt.exe"});
  const Bytes stream = CompactTables(delta.data()).value();
  Bytes tables;
  for (std::size_t size = 0; size < stream.size(); ++size)
    EXPECT_FALSE(ExpandTables(stream.data(), size, tables)) << "cut to " << size;
  Bytes longer = stream;
  longer.push_back(0);
  EXPECT_FALSE(ExpandTables(longer.data(), longer.size(), tables));

  const Bytes wideNumber = {0, 0x80, 0x80, 0x80, 0x80, 0x10, 0, 0, 0, 0, 0, 0};  // a capacity of 2^32
  EXPECT_FALSE(ExpandTables(wideNumber.data(), wideNumber.size(), tables));
}

Bytes Varint(std::uint32_t v) {
  Bytes out;
  for (; v >= 0x80; v >>= 7) out.push_back(static_cast<std::uint8_t>(v | 0x80));
  out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// `count` entries with empty names, no checksums and no delta record.
Bytes CountStream(std::uint32_t count) {
  Bytes s = Varint(count);
  s.insert(s.end(), count, 0);   // sizes
  s.push_back(0);                // no capacity beyond them
  s.insert(s.end(), count, 0);   // names
  s.insert(s.end(), 5, 0);       // checksum format, header CRC32C
  s.insert(s.end(), 4 * count, 0);
  s.push_back(0);                // no delta record
  return s;
}

// One entry named by `length` bytes.
Bytes NameStream(std::size_t length) {
  Bytes s = {1, 0, 0};
  s.insert(s.end(), length, 'x');
  s.insert(s.end(), 11, 0);  // NUL, checksum format, header and entry CRC32C, no delta record
  return s;
}

// No entries and a base names area of `length` bytes.
Bytes NamesAreaStream(std::uint32_t length) {
  Bytes s = {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};  // ... delta format 1, version, record CRC32C
  const Bytes n = Varint(length);
  s.insert(s.end(), n.begin(), n.end());
  s.insert(s.end(), length, 'x');
  return s;
}

// One entry of 0xFFFFFFFF bytes with `spare` bytes of capacity beyond it.
Bytes CapacityStream(std::uint32_t spare) {
  Bytes s = {1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
  const Bytes n = Varint(spare);
  s.insert(s.end(), n.begin(), n.end());
  s.insert(s.end(), 11, 0);  // empty name, checksum format, header and entry CRC32C, no delta record
  return s;
}

// One patch from a base of `baseSize` bytes to one `difference` larger.
Bytes ResultStream(std::uint32_t baseSize, std::int64_t difference) {
  Bytes s = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};  // ... record CRC32C, kind 1
  const Bytes base = Varint(baseSize);
  s.insert(s.end(), base.begin(), base.end());
  s.insert(s.end(), 4, 0);
  std::uint64_t zigzag = difference >= 0 ? std::uint64_t(difference) << 1 : (std::uint64_t(-difference - 1) << 1) | 1;
  for (; zigzag >= 0x80; zigzag >>= 7) s.push_back(static_cast<std::uint8_t>(zigzag | 0x80));
  s.push_back(static_cast<std::uint8_t>(zigzag));
  s.insert(s.end(), 5, 0);  // result CRC32C, no base names
  return s;
}

// Tests each limit of the layout: the stream at the limit expands, one past
// it is refused.
TEST(PackedTablesTest, StreamsPastTheLayoutsLimitsAreRefused) {
  struct Limit {
    const char* label;
    Bytes atLimit, pastIt;
  };
  const Limit limits[] = {
      {"entries", CountStream(300), CountStream(301)},
      {"capacity", CapacityStream(0), CapacityStream(1)},
      {"largest result", ResultStream(1, 0xFFFFFFFE), ResultStream(1, 0xFFFFFFFF)},
      {"smallest result", ResultStream(0xFFFFFFFF, -0xFFFFFFFFll), ResultStream(0xFFFFFFFE, -0xFFFFFFFFll)},
      {"name length", NameStream(PayloadContainer::kMaxNameLength), NameStream(PayloadContainer::kNameSlotSize)},
      {"base names area", NamesAreaStream(PayloadContainer::kDeltaNamesSize),
       NamesAreaStream(PayloadContainer::kDeltaNamesSize + 1)},
  };
  for (const Limit& limit : limits) {
    SCOPED_TRACE(limit.label);
    Bytes tables;
    EXPECT_TRUE(ExpandTables(limit.atLimit.data(), limit.atLimit.size(), tables));
    EXPECT_EQ(tables.size(), PayloadContainer::kDataOffset);
    EXPECT_FALSE(ExpandTables(limit.pastIt.data(), limit.pastIt.size(), tables));
  }
}

}  // namespace
