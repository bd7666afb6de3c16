// The priced parse, which suits text, and the packer's choice between its
// patch and the walk's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "MatchSearch.h"
#include "PatchMaker.h"
#include "PatchStreams.h"
#include "PricedSteps.h"
#include "SuffixIndex.h"
#include "patch/PatchApply.h"
#include "patch/PatchFormat.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

Bytes Applied(const Bytes& patch, const Bytes& base) {
  MemoryPatchSource patchSource(patch), baseSource(base);
  MemoryPatchSink sink(0);
  EXPECT_EQ(ApplyPatch(patchSource, baseSource, sink), PatchResult::Applied);
  return sink.Bytes();
}

// Lines of a program's source: indented statements of a few words.
Lines Source(unsigned seed, int count) {
  const char* const words[] = {"return", "const", "function", "value", "node", "(", ")", "=>",      "options",
                               "kind",   "if",    "type",     "===",   "{",    "}", ";", "factory", "name"};
  std::mt19937 random(seed);
  Lines lines;
  for (int i = 0; i < count; ++i) {
    std::string line(2 * (random() % 4), ' ');
    for (unsigned n = 3 + random() % 7; n > 0; --n) line += std::string(words[random() % 18]) + " ";
    lines.push_back(line + std::to_string(random() % 50));
  }
  return lines;
}

Bytes Join(const Lines& lines) {
  Bytes out;
  for (const std::string& line : lines) {
    out.insert(out.end(), line.begin(), line.end());
    out.push_back('\n');
  }
  return out;
}

const Lines kSource = Source(3, 6000);

Lines Inserted() {
  Lines out;
  const Lines added = Source(4, 300);
  for (std::size_t i = 0; i < kSource.size(); ++i) {
    out.push_back(kSource[i]);
    if (i % 20 == 7) out.push_back(added[i / 20]);
  }
  return out;
}

Lines Deleted() {
  Lines out;
  for (std::size_t i = 0; i < kSource.size(); ++i)
    if (i % 23 != 5) out.push_back(kSource[i]);
  return out;
}

Lines BlockMoved() {
  Lines out(kSource.begin(), kSource.begin() + 1000);
  out.insert(out.end(), kSource.begin() + 4000, kSource.begin() + 4500);
  out.insert(out.end(), kSource.begin() + 1000, kSource.begin() + 4000);
  out.insert(out.end(), kSource.begin() + 4500, kSource.end());
  return out;
}

// New text that repeats itself: a table of new entries of one shape, the
// old file holding none of it.
Lines TableAdded() {
  Lines out(kSource.begin(), kSource.begin() + 3000);
  for (int i = 0; i < 300; ++i) {
    const std::string name = "option" + std::to_string(i * 7919 % 1000);
    out.push_back("  " + name + ": {");
    out.push_back("    dependencies: [\"strict\", \"" + name + "\"],");
    out.push_back("    computeValue: (compilerOptions) => getStrictOptionValue(compilerOptions, \"" + name + "\")");
    out.push_back("  },");
  }
  out.insert(out.end(), kSource.begin() + 3000, kSource.end());
  return out;
}

// One word renamed everywhere, to one as long.
Lines Renamed() {
  Lines out = kSource;
  for (std::string& line : out)
    for (std::size_t at = line.find("node"); at != std::string::npos; at = line.find("node", at))
      line.replace(at, 4, "item");
  return out;
}

struct Shape {
  const char* name;
  Bytes base;
  Bytes result;
  bool smallerThanTheWalk;  // the point of the parse: text the walk codes worse
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class PricedSteps : public testing::TestWithParam<Shape> {};

// Tests that the priced parse's steps give the new file back for each shape
// of change to text, and that where new text repeats itself or the walk
// would leap far for a few bytes its patch is the smaller one.
TEST_P(PricedSteps, GiveTheNewFileBack) {
  const Shape& shape = GetParam();
  const SuffixIndex index(shape.base);
  const PatchSteps walk = FindSteps(index, shape.base, shape.result, 8);
  const PatchSteps priced = FindPricedSteps(index, shape.base, shape.result, walk);
  const Bytes patch = EncodePatch(priced, shape.base, shape.result);
  EXPECT_TRUE(Applied(patch, shape.base) == shape.result);
  if (shape.smallerThanTheWalk) {
    EXPECT_LT(patch.size(), EncodePatch(walk, shape.base, shape.result).size());
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PricedSteps,
                         testing::Values(Shape{"Identical", Join(kSource), Join(kSource), false},
                                         Shape{"LinesInserted", Join(kSource), Join(Inserted()), false},
                                         Shape{"LinesDeleted", Join(kSource), Join(Deleted()), false},
                                         Shape{"BlockMoved", Join(kSource), Join(BlockMoved()), false},
                                         Shape{"TableAdded", Join(kSource), Join(TableAdded()), true},
                                         Shape{"WordRenamed", Join(kSource), Join(Renamed()), false},
                                         Shape{"FromAnEmptyBase", {}, Join(TableAdded()), false},
                                         Shape{"ToEmpty", Join(kSource), {}, false},
                                         Shape{"OneByte", {'a'}, {'a', 'b'}, false},
                                         Shape{"AllNew", Join(Source(5, 200)), Join(Source(6, 200)), false}),
                         [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

struct Choice {
  const char* name;
  Bytes base;
  Bytes result;
  bool text;  // only text is also parsed by price
};

void PrintTo(const Choice& c, std::ostream* os) { *os << c.name; }

class PatchChoice : public testing::TestWithParam<Choice> {};

// Something like machine code: random bytes with a 4-byte address every 61
// bytes; linked anew, every address moved by the same distance.
Bytes Code(bool moved) {
  std::mt19937 random(12);
  Bytes out(1 << 19);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(random());
  if (moved)
    for (std::size_t i = 0; i < out.size(); i += 61) out[i] = static_cast<std::uint8_t>(out[i] + 0x40);
  return out;
}

// Tests that the packer keeps the smallest of the patches of the two walks
// and, for text, of the priced parse.
TEST_P(PatchChoice, KeepsTheSmallestPatch) {
  const Choice& c = GetParam();
  const SuffixIndex index(c.base);
  const PatchSteps walk8 = FindSteps(index, c.base, c.result, 8), walk16 = FindSteps(index, c.base, c.result, 16);
  const Bytes patch8 = EncodePatch(walk8, c.base, c.result), patch16 = EncodePatch(walk16, c.base, c.result);
  const PatchSteps& guide = patch16.size() < patch8.size() ? walk16 : walk8;
  const Bytes priced = EncodePatch(FindPricedSteps(index, c.base, c.result, guide), c.base, c.result);
  const Bytes made = MakePatch(c.base, c.result);
  EXPECT_EQ(made.size(), std::min({patch8.size(), patch16.size(), c.text ? priced.size() : SIZE_MAX}));
  EXPECT_TRUE(Applied(made, c.base) == c.result);
}

INSTANTIATE_TEST_SUITE_P(Pairs, PatchChoice,
                         testing::Values(Choice{"Text", Join(kSource), Join(TableAdded()), true},
                                         Choice{"TextRenamed", Join(kSource), Join(Renamed()), true},
                                         Choice{"MachineCode", Code(false), Code(true), false}),
                         [](const testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

// Tests that new text repeating itself has its inserted bytes coded with
// the result written before them, and that the patch is far smaller than
// the new text deflated alone.
TEST(MakePatch, CodesRepeatingNewTextWithTheResultBeforeIt) {
  const Bytes base = Join(Source(7, 100));
  const Bytes result = Join(TableAdded());
  const Bytes patch = MakePatch(base, result);
  patch_format::Header header;
  ASSERT_EQ(patch_format::ReadHeader(patch.data(), patch.size(), header), patch_format::HeaderCheck::Sound);
  EXPECT_EQ(header.streams[patch_format::kInsertBytes].coding, patch_format::kRangeCodedRepeats);
  EXPECT_LT(patch.size(), DeflateRaw(result).size());
  EXPECT_TRUE(Applied(patch, base) == result);
}

}  // namespace
