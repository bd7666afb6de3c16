// A small delta image coded whole: the block expands to the plain container
// it was made from byte for byte, the Updater's reader opens it and its
// patches give their files back; what the patches share costs little; a
// block that is cut, damaged or claims more than the Updater holds expands
// to nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "ContainerCoder.h"
#include "PatchMaker.h"
#include "patch/ContainerCoding.h"
#include "patch/PatchApply.h"
#include "payload/ContainerBytes.h"
#include "payload/Crc32c.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lines of program text, different for each seed.
Bytes Program(unsigned seed, std::size_t lines) {
  std::mt19937 random(seed);
  const char* const words[] = {"const", "return", "getBaseConstraintOfType", "instantiateType", "(type)",
                               "mapper", "if", "flags", "symbol", "=>", "&&", "undefined"};
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) {
    text += "    ";
    for (int w = 0; w < 6; ++w) text += std::string(words[random() % 12]) + " ";
    text += std::to_string(random() % 100000) + ";\n";
  }
  return Bytes(text.begin(), text.end());
}

// The release's change: the version string and the same new lines in
// every file it is made in.
Bytes Changed(Bytes text) {
  const std::string version = "var version = \"5.4.5\";\n";
  const std::string added = "      const modifiersType = getModifiersTypeFromMappedType(type);\n"
                            "      if (isGenericMappedType(modifiersType)) return getApparentType(modifiersType);\n";
  text.insert(text.begin() + static_cast<std::ptrdiff_t>(text.size() / 3), added.begin(), added.end());
  text.insert(text.begin(), version.begin(), version.end());
  return text;
}

struct Patched {
  std::string name;
  Bytes base, result;
  bool codedInserts = false;
  std::string baseName;  // another file's name, for a kind 2 slot
};

// A plain delta container of the patches' stored forms, as the packer
// writes it.
Bytes Container(const std::vector<Patched>& files, std::vector<Bytes>* patches = nullptr) {
  std::vector<TestEntry> entries;
  std::vector<TestDelta> slots;
  std::vector<std::string> baseNames;
  for (const Patched& f : files) {
    StoredPatches stored;
    MakePatch(f.base, f.result, &stored);
    const Bytes& patch = f.codedInserts && !stored.insertsCoded.empty() ? stored.insertsCoded : stored.insertsStored;
    if (patches != nullptr) patches->push_back(patch);
    entries.push_back({f.name, patch});
    slots.push_back({f.baseName.empty() ? 1u : 2u, static_cast<std::uint32_t>(f.base.size()),
                     Crc32c(f.base.data(), f.base.size()), static_cast<std::uint32_t>(f.result.size()),
                     Crc32c(f.result.data(), f.result.size())});
    if (!f.baseName.empty()) baseNames.push_back(f.baseName);
  }
  Bytes container = MakeContainer(entries);
  PutDeltaRecord(container, 0x0012001100020004u, slots, baseNames);
  return container;
}

std::vector<Patched> SameChangeInThreeFiles(bool codedInserts) {
  std::vector<Patched> files;
  for (unsigned i = 0; i < 3; ++i) {
    const Bytes base = Program(i, 400);
    files.push_back({"Programm\\lib\\file" + std::to_string(i) + ".js", base, Changed(base), codedInserts, ""});
  }
  return files;
}

struct Shape {
  const char* label;
  std::vector<Patched> files;
};

std::vector<Shape> Shapes() {
  const Bytes text = Program(7, 300);
  Bytes split = Program(8, 200);
  return {
      {"one patch", {{"Programm\\tsc.js", text, Changed(text), false, ""}}},
      {"the same change in three files", SameChangeInThreeFiles(false)},
      {"inserts as each patch coded them", SameChangeInThreeFiles(true)},
      {"a new file and a file emptied",
       {{"Programm\\neu.js", {}, Changed(text), false, ""}, {"Programm\\leer.js", text, {}, false, ""}}},
      {"a patch of another file",
       {{"Programm\\a.js", text, Changed(text), false, ""},
        {"Programm\\neu\\b.js", split, Bytes(split.begin() + 100, split.end()), false, "Programm\\alt\\b.js"}}},
  };
}

// Tests that the block of each shape expands to exactly the container it
// was made from, that the Updater's reader opens it with the same entries,
// and that each patch gives its file back from its base.
TEST(ContainerCodingTest, ExpandsToTheContainerItWasMadeFrom) {
  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.label);
    std::vector<Bytes> patches;
    const Bytes container = Container(shape.files, &patches);
    const std::optional<Bytes> block = CodeContainer(container);
    ASSERT_TRUE(block.has_value());
    EXPECT_LT(block->size(), container.size() - PayloadContainer::kDataOffset + 200);

    Bytes expanded;
    bool checksumDiffers = true;
    ASSERT_TRUE(container_coding::ExpandContainer(block->data(), block->size(), expanded, checksumDiffers));
    EXPECT_FALSE(checksumDiffers);
    EXPECT_EQ(expanded, container);

    PayloadContainer opened;
    std::string reason;
    ASSERT_TRUE(container_coding::OpenPayloadBlock(block->data(), block->size(), opened, reason)) << reason;
    ASSERT_TRUE(opened.CheckChecksums(reason)) << reason;
    ASSERT_EQ(opened.EntryCount(), shape.files.size());
    for (std::uint32_t i = 0; i < opened.EntryCount(); ++i) {
      const PayloadEntry entry = opened.Entry(i);
      EXPECT_EQ(entry.name, shape.files[i].name);
      ASSERT_EQ(Bytes(entry.data, entry.data + entry.size), patches[i]);
      EXPECT_EQ(opened.Delta(i).baseName, shape.files[i].baseName);
      MemoryPatchSource patch({entry.data, entry.size}), base(shape.files[i].base);
      MemoryPatchSink result(0);
      EXPECT_EQ(ApplyPatch(patch, base, result), PatchResult::Applied);
      EXPECT_EQ(result.Bytes(), shape.files[i].result);
    }
  }
}

// Tests that the same change made in three files costs little more than in
// one: the later patches' steps and inserted text repeat the first's.
TEST(ContainerCodingTest, PatchesShareWhatTheyHaveInCommon) {
  std::vector<Patched> three = SameChangeInThreeFiles(false);
  const std::optional<Bytes> one = CodeContainer(Container({three[0]}));
  const std::optional<Bytes> all = CodeContainer(Container(three));
  ASSERT_TRUE(one && all);
  // Each further file costs its name, sizes and checksums, and hardly more.
  EXPECT_LT(all->size(), one->size() + 2 * 40) << one->size() << " " << all->size();
}

// Tests that a container the stream has no place for is not coded: a whole
// entry, a full update's container.
TEST(ContainerCodingTest, CodesOnlyPatches) {
  Bytes whole = MakeContainer({{"Programm\\tsc.js", Changed(Program(7, 300))}});
  PutDeltaRecord(whole, 0x0012001100020004u, {{0}});
  EXPECT_FALSE(CodeContainer(whole).has_value());
  EXPECT_FALSE(CodeContainer(MakeContainer({{"Programm\\tsc.js", Program(7, 300)}})).has_value());
}

bool Expands(const Bytes& block) {
  Bytes out;
  bool checksumDiffers = false;
  return container_coding::ExpandContainer(block.data(), block.size(), out, checksumDiffers);
}

// Tests that every cut of a block, a flipped bit in every byte behind its
// tag and a stream that runs on are refused, and that the reader then names the
// damaged head and holds no entries.
TEST(ContainerCodingTest, RefusesADamagedBlock) {
  const std::optional<Bytes> block = CodeContainer(Container(SameChangeInThreeFiles(true)));
  ASSERT_TRUE(block.has_value());
  for (std::size_t size = 0; size < block->size(); ++size)
    EXPECT_FALSE(Expands(Bytes(block->begin(), block->begin() + static_cast<std::ptrdiff_t>(size)))) << size;
  // A bit in each byte, its place moving along: the stream's last bytes
  // leave the decoder slack, so the checksum covers them as well.
  for (std::size_t at = sizeof container_coding::kCodedTag; at < block->size(); ++at) {
    Bytes damaged = *block;
    damaged[at] ^= static_cast<std::uint8_t>(1 << (at % 8));
    ASSERT_FALSE(Expands(damaged)) << at;
    PayloadContainer opened;
    std::string reason;
    ASSERT_FALSE(container_coding::OpenPayloadBlock(damaged.data(), damaged.size(), opened, reason));
    EXPECT_EQ(reason.rfind("Das Update-Paket ist beschädigt: der Kopf ", 0), 0u) << reason;
    EXPECT_EQ(opened.EntryCount(), 0u);
  }
  Bytes longer = *block;
  longer.push_back(0x5A);
  longer[8] = static_cast<std::uint8_t>(longer[8] + 1);  // the stream's length takes the byte in
  EXPECT_FALSE(Expands(longer));
}

// Codes `fields` as the packer would, but with room for `maxData` of data.
Bytes Block(container_coding::CodedFields fields, std::size_t maxData) {
  Bytes block(container_coding::kHeadSize, 0);
  std::memcpy(block.data(), container_coding::kCodedTag, sizeof container_coding::kCodedTag);
  range_coder::Encoder encoder(block);
  container_coding::NoPieces none;
  const auto walk =
      std::make_unique<container_coding::Walk<range_coder::Encoder, container_coding::NoPieces>>(encoder, true, none,
                                                                                                maxData);
  EXPECT_TRUE(walk->Run(fields));
  encoder.Finish();
  PutLittleEndian32(block, 8, static_cast<std::uint32_t>(block.size() - container_coding::kHeadSize));
  const Bytes container = container_coding::WriteContainer(fields);
  const std::size_t head = container_coding::kHeadSize;
  const std::uint32_t stream = Crc32c(block.data() + head, block.size() - head);
  PutLittleEndian32(block, 12, Crc32c(container.data(), container.size(), stream));
  return block;
}

// Tests that a stream claiming more entries than the layout holds, or more
// data than the Updater expands, is refused: it is not written out.
TEST(ContainerCodingTest, RefusesMoreThanTheUpdaterHolds) {
  container_coding::CodedFields fields;
  fields.deltaFormat = 1;
  fields.entries.resize(1);
  container_coding::CodedEntry& e = fields.entries[0];
  e.name = "Daten\\gross.dat";
  e.kind = 1;
  e.resultSize = static_cast<std::uint32_t>(container_coding::kMaxData);
  e.patch = {{0}, {static_cast<std::uint32_t>(container_coding::kMaxData)}, {0}, {}, {},
             {}, Bytes(container_coding::kMaxData, 'x'), false};
  EXPECT_FALSE(Expands(Block(fields, 2 * container_coding::kMaxData)));
  e.patch.insertCounts[0] = 1000, e.resultSize = 1000;
  e.patch.inserts.resize(1000);
  EXPECT_TRUE(Expands(Block(fields, 2 * container_coding::kMaxData)));
  // 301 entries, as the stream's first number: the encoder itself refuses to code it.
  Bytes count(container_coding::kHeadSize, 0);
  std::memcpy(count.data(), container_coding::kCodedTag, sizeof container_coding::kCodedTag);
  range_coder::Encoder encoder(count);
  range_coder::RunLengths counts;
  counts.Code(encoder, PayloadContainer::kMaxEntries + 1);
  encoder.Finish();
  PutLittleEndian32(count, 8, static_cast<std::uint32_t>(count.size() - container_coding::kHeadSize));
  EXPECT_FALSE(Expands(count));
}

}  // namespace
