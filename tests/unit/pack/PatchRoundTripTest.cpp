// The patch maker and the streaming apply together: every pair comes back
// byte for byte, and a patch refuses an old file it was not made for.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "MatchSearch.h"
#include "PackError.h"
#include "PatchMaker.h"
#include "PatchStreams.h"
#include "SuffixIndex.h"
#include "patch/InsertModel.h"
#include "patch/MixedModels.h"
#include "patch/PatchApply.h"
#include "patch/PatchFormat.h"
#include "patch/RangeCoder.h"
#include "payload/Crc32c.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Random(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// Something like a recompiled program: the old bytes with a 4-byte address
// changed every 97 bytes.
Bytes Recompiled(Bytes bytes) {
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 97) bytes[i] = static_cast<std::uint8_t>(bytes[i] + 16);
  return bytes;
}

Bytes Concat(const Bytes& a, const Bytes& b, const Bytes& c = {}) {
  Bytes out(a);
  out.insert(out.end(), b.begin(), b.end());
  out.insert(out.end(), c.begin(), c.end());
  return out;
}

class CollectingSink : public PatchSink {
 public:
  bool Write(const std::uint8_t* data, std::size_t size) override {
    if (failAfter_ < size) return false;
    failAfter_ -= size;
    bytes.insert(bytes.end(), data, data + size);
    return true;
  }
  void FailAfter(std::size_t size) { failAfter_ = size; }
  Bytes bytes;

 private:
  std::size_t failAfter_ = SIZE_MAX;
};

PatchResult Apply(const Bytes& patch, const Bytes& base, Bytes& result) {
  MemoryPatchSource patchSource(patch), baseSource(base);
  CollectingSink sink;
  const PatchResult r = ApplyPatch(patchSource, baseSource, sink);
  result = sink.bytes;
  return r;
}

struct Pair {
  const char* name;
  Bytes base;
  Bytes result;
  double maxPatchShare;  // the largest patch, as a share of the result, that still counts
};

const Bytes kOld = Random(1 << 20, 1);
const Bytes kOther = Random(1 << 20, 2);
const Bytes kLarge = Random(3 << 20, 6);  // more than one piece of the result

class PatchRoundTrip : public testing::TestWithParam<Pair> {};

// Tests that the result of applying a made patch is the new file, and that
// similar files give small patches.
TEST_P(PatchRoundTrip, GivesTheNewFileBack) {
  const Pair& pair = GetParam();
  const Bytes patch = MakePatch(pair.base, pair.result);
  Bytes result;
  ASSERT_EQ(Apply(patch, pair.base, result), PatchResult::Applied);
  EXPECT_TRUE(result == pair.result) << "result differs";
  if (!pair.result.empty()) {
    EXPECT_LE(static_cast<double>(patch.size()), pair.maxPatchShare * pair.result.size()) << patch.size();
  }
}

// Something like machine code: random bytes with a call (0xE8 and a 4-byte
// address) every few bytes; and the same code linked anew, each call's
// address moved by the same distance, so the add bytes sit where the calls
// are and nowhere else.
struct Program {
  Bytes code;
  std::vector<std::size_t> calls;
};

Program ProgramLike(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Program p;
  while (p.code.size() + 5 < size) {
    for (unsigned n = 3 + random() % 20; n > 0; --n) p.code.push_back(static_cast<std::uint8_t>(random() % 0xE0));
    p.calls.push_back(p.code.size());
    p.code.push_back(0xE8);
    for (int i = 0; i < 4; ++i) p.code.push_back(static_cast<std::uint8_t>(random()));
  }
  return p;
}

Bytes CallsMoved(const Program& p) {
  Bytes out = p.code;
  for (const std::size_t at : p.calls) out[at + 1] = static_cast<std::uint8_t>(out[at + 1] + 0x30);
  return out;
}

// Lines of words, and a later version: a line in every nine rewritten, a
// line in every thirteen new, every seventeenth gone.
Bytes TextLines(unsigned seed, bool later) {
  const char* const words[] = {"return", "const", "function", "value", "node", "(", ")", "{", "}", ";", "if", "type"};
  std::mt19937 random(seed);
  Bytes out;
  for (int line = 0; line < 20000; ++line) {
    std::string text;
    for (unsigned n = 2 + random() % 8; n > 0; --n) text += std::string(words[random() % 12]) + " ";
    const unsigned edit = random();
    if (later && line % 9 == 4) text = "rewritten " + std::to_string(edit % 1000) + " " + text;
    if (later && line % 17 == 0) continue;
    if (later && line % 13 == 6) text += "\n  added " + std::to_string(edit % 777);
    out.insert(out.end(), text.begin(), text.end());
    out.push_back('\n');
  }
  return out;
}

const Program kProgram = ProgramLike(1 << 20, 8);
const Program kLargeProgram = ProgramLike(3 << 20, 9);

// Bytes of `from` moved: its second quarter goes to the end.
Bytes MovedBlocks(const Bytes& from) {
  const std::size_t q = from.size() / 4;
  Bytes out(from.begin(), from.begin() + q);
  out.insert(out.end(), from.begin() + 2 * q, from.end());
  out.insert(out.end(), from.begin() + q, from.begin() + 2 * q);
  return out;
}

// Text-like bytes with many new lines inserted among the old ones.
Bytes InsertHeavy(const Bytes& from) {
  Bytes out;
  for (std::size_t i = 0; i < from.size(); i += 4096) {
    out.insert(out.end(), from.begin() + i, from.begin() + std::min(from.size(), i + 4096));
    const Bytes added = Random(600, static_cast<unsigned>(i));
    out.insert(out.end(), added.begin(), added.end());
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, PatchRoundTrip,
    testing::Values(Pair{"BothEmpty", {}, {}, 0}, Pair{"FromEmpty", {}, Random(5000, 3), 1.02},
                    Pair{"OneByte", {7}, {9}, 60}, Pair{"OneByteFromEmpty", {}, {9}, 60},
                    Pair{"ToEmpty", kOld, {}, 0}, Pair{"Identical", kOld, kOld, 0.0002},
                    Pair{"Appended", kOld, Concat(kOld, Random(4000, 4)), 0.01},
                    Pair{"InsertedInTheMiddle",
                         kOld,
                         Concat(Bytes(kOld.begin(), kOld.begin() + 300000), Random(777, 5),
                                Bytes(kOld.begin() + 300000, kOld.end())),
                         0.01},
                    Pair{"Recompiled", kOld, Recompiled(kOld), 0.06},
                    Pair{"TenBytesChanged", kLarge, [] {
                           Bytes b = kLarge;
                           for (std::size_t i = 0; i < 10; ++i) b[i * 300001] ^= 1;
                           return b;
                         }(), 0.0001},
                    Pair{"InsertHeavy", kOld, InsertHeavy(kOld), 0.16},
                    Pair{"MovedBlocks", kOld, MovedBlocks(kOld), 0.001},
                    Pair{"FirstHalfOfASplitFile", kOld, Bytes(kOld.begin(), kOld.begin() + kOld.size() / 2), 0.001},
                    Pair{"SecondHalfOfASplitFile", kOld, Bytes(kOld.begin() + kOld.size() / 2, kOld.end()), 0.001},
                    Pair{"LargerThanAPiece", kLarge, Recompiled(kLarge), 0.06},
                    Pair{"CompletelyDifferent", kOld, kOther, 1.01},
                    Pair{"RepeatedBytes", Bytes(70000, 0), Bytes(90000, 0), 0.01},
                    Pair{"CallsMoved", kProgram.code, CallsMoved(kProgram), 0.03},
                    Pair{"CallsMovedLargerThanAPiece", kLargeProgram.code, CallsMoved(kLargeProgram), 0.03},
                    Pair{"ZeroRunHeavy", Bytes(3 << 20, 0), [] {
                           Bytes b(3 << 20, 0);
                           for (std::size_t i = 5; i < b.size(); i += 65537) b[i] = 1;
                           return b;
                         }(), 0.001},
                    Pair{"TextAgainstItsOldVersion", TextLines(10, false), TextLines(10, true), 0.1}),
    [](const testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

// Tests that moved addresses in machine code go to the add model, which
// reads the base byte before each add byte: the call instruction predicts
// where the changes are, which the runs of zeros and literals cannot.
TEST(MakePatch, CodesMovedAddressesWithTheAddModel) {
  const Bytes patch = MakePatch(kProgram.code, CallsMoved(kProgram));
  patch_format::Header header;
  ASSERT_EQ(patch_format::ReadHeader(patch.data(), patch.size(), header), patch_format::HeaderCheck::Sound);
  EXPECT_EQ(header.streams[patch_format::kAddLiterals].coding, patch_format::kRangeCoded);
  EXPECT_EQ(header.streams[patch_format::kZeroRuns].length, 0u);
  EXPECT_EQ(header.streams[patch_format::kLiteralRuns].length, 0u);
  Bytes result;
  ASSERT_EQ(Apply(patch, kProgram.code, result), PatchResult::Applied);
  EXPECT_TRUE(result == CallsMoved(kProgram));
}

// Add bytes like a relinked program's: runs of zeros, with runs of
// non-zero bytes that often repeat one of the last few, now and then one
// longer than the model remembers, and zeros among them.
Bytes AddBytesLike(std::size_t length, std::mt19937& random) {
  Bytes add;
  std::vector<Bytes> runs = {{0x30}};
  while (add.size() < length) {
    add.insert(add.end(), random() % 4 == 0 ? random() % 3 : random() % 40, 0);
    Bytes run = runs[random() % runs.size()];
    if (random() % 3 == 0) {
      run.assign(1 + (random() % 6 == 0 ? random() % 20 : random() % 4), 0);
      for (auto& b : run) b = static_cast<std::uint8_t>(1 + random() % 255);
      runs.push_back(run);
    }
    add.insert(add.end(), run.begin(), run.end());
  }
  add.resize(length);
  return add;
}

// A decoder that counts the bits it decodes.
class CountingDecoder : public range_coder::Decoder {
 public:
  int Mixed(std::uint32_t zero, int bit) {
    ++bits;
    return range_coder::Decoder::Mixed(zero, bit);
  }
  std::size_t bits = 0;
};

// Decodes `coded` over `base` in pieces of random sizes, as the Updater
// meets the add bytes step by step; the sums, or nothing when the model
// refuses.
std::optional<Bytes> DecodeAdd(const Bytes& coded, Bytes base, std::uint32_t count, std::mt19937& random,
                               CountingDecoder& decoder) {
  decoder.Start(coded.data(), coded.data() + coded.size());
  range_coder::AddModel model;
  std::uint32_t left = count;
  for (std::size_t at = 0; at < base.size();) {
    const std::size_t piece = std::min<std::size_t>(base.size() - at, 1 + random() % 23);
    if (!model.Code(decoder, base.data() + at, nullptr, piece, left)) return std::nullopt;
    at += piece;
  }
  if (left != 0 || !decoder.Exhausted()) return std::nullopt;
  return base;
}

Bytes EncodeAdd(const Bytes& add, Bytes base, const bool (&marks)[256]) {
  Bytes coded;
  range_coder::Encoder encoder(coded);
  range_coder::AddModel model;
  model.Mark(marks);
  std::uint32_t left = static_cast<std::uint32_t>(add.size());
  EXPECT_TRUE(model.Code(encoder, base.data(), add.data(), add.size(), left));
  encoder.Finish();
  return coded;
}

// Tests that the add model's stream, cut to its fewest bytes, decodes back
// to the sums for every length, with and without marks, in pieces of any
// size (a run of zeros or of non-zero bytes goes on into the next step),
// and is used up exactly: the decoder reads zeros past the end only where
// the encoder left them out.
TEST(AddModel, DecodesBackInPiecesOfAnySize) {
  std::mt19937 random(21);
  bool none[256] = {}, calls[256] = {};
  calls[0xE8] = true;
  for (const auto* marks : {&none, &calls}) {
    for (std::size_t length = 0; length < 600; length += 1 + length / 8) {
      Bytes base(length);
      for (auto& b : base) b = static_cast<std::uint8_t>(random() % 4 == 0 ? 0xE8 : random());
      const Bytes add = AddBytesLike(length, random);
      Bytes sums(base);
      for (std::size_t i = 0; i < length; ++i) sums[i] = static_cast<std::uint8_t>(base[i] + add[i]);
      CountingDecoder decoder;
      const std::optional<Bytes> decoded =
          DecodeAdd(EncodeAdd(add, base, *marks), base, static_cast<std::uint32_t>(length), random, decoder);
      ASSERT_TRUE(decoded.has_value()) << length;
      EXPECT_TRUE(*decoded == sums) << length << (marks == &calls ? " with marks" : "");
    }
  }
}

// Tests that the add model decodes what changed, not every byte: a run of
// zeros costs the Updater a few bits whatever its length, so a 4 MiB add
// stream with ten changed addresses takes a few hundred bits, marked or not.
TEST(AddModel, DecodesTheChangesNotTheZeros) {
  std::mt19937 random(5);
  Bytes base(4 << 20), add(4 << 20, 0);
  for (auto& b : base) b = static_cast<std::uint8_t>(random());
  for (std::size_t i = 1; i < 11; ++i) {
    base[i * 300000] = 0xE8;
    add[i * 300000 + 1] = 0x30;
  }
  bool none[256] = {}, calls[256] = {};
  calls[0xE8] = true;
  for (const auto* marks : {&none, &calls}) {
    CountingDecoder decoder;
    const Bytes coded = EncodeAdd(add, base, *marks);
    ASSERT_TRUE(DecodeAdd(coded, base, static_cast<std::uint32_t>(add.size()), random, decoder).has_value());
    EXPECT_LT(decoder.bits, 1000u) << (marks == &calls ? "with marks" : "");
  }
}

// Tests that an old file of 2 GiB or a new one of 1 GiB gets no patch (a
// move and a stream's length must fit the format's 32-bit varints); the
// check comes before any byte is read.
TEST(MakePatch, RefusesFilesTooLargeForTheFormat) {
  const std::size_t huge = std::size_t{1} << 31;
  void* mapping = mmap(nullptr, huge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  const auto* bytes = static_cast<const std::uint8_t*>(mapping);
  const Bytes small(10, 1);
  EXPECT_THROW(MakePatch({bytes, huge}, small), PackError);
  EXPECT_THROW(MakePatch(small, {bytes, huge / 2}), PackError);
  munmap(mapping, huge);
}

// Tests that a patch applied to an old file other than its base is refused:
// another size or another CRC32C before a byte is written; and that a
// damaged or cut patch and a failing sink are reported.
TEST(ApplyPatch, RefusesAChangedBaseAndADamagedPatch) {
  const Bytes result = Recompiled(kOld);
  const Bytes patch = MakePatch(kOld, result);
  Bytes out;

  Bytes changed = kOld;
  changed[123456] ^= 0x40;
  EXPECT_EQ(Apply(patch, changed, out), PatchResult::BaseCrcDiffers);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Apply(patch, Bytes(kOld.begin(), kOld.end() - 1), out), PatchResult::BaseSizeDiffers);
  EXPECT_TRUE(out.empty());

  Bytes damaged = patch;
  damaged[damaged.size() / 2] ^= 0xFF;
  EXPECT_NE(Apply(damaged, kOld, out), PatchResult::Applied);
  EXPECT_EQ(Apply(Bytes(patch.begin(), patch.end() - 1), kOld, out), PatchResult::NotAPatch);
  EXPECT_EQ(Apply(Bytes(kOld.begin(), kOld.begin() + 100), kOld, out), PatchResult::NotAPatch);

  MemoryPatchSource patchSource(patch), baseSource(kOld);
  CollectingSink failing;
  failing.FailAfter(100000);
  EXPECT_EQ(ApplyPatch(patchSource, baseSource, failing), PatchResult::WriteFailed);
}

// The longest common prefix of `query` with any suffix of `base`, by trying
// every one.
std::size_t LongestByHand(const Bytes& base, const Bytes& query) {
  std::size_t best = 0;
  for (std::size_t at = 0; at < base.size(); ++at) {
    std::size_t n = 0;
    while (at + n < base.size() && n < query.size() && base[at + n] == query[n]) ++n;
    best = std::max(best, n);
  }
  return best;
}

// Tests that the index finds the longest match of every query, and says
// truly where, with keys of every width: over bases of few byte values
// (many equal keys and suffixes that are prefixes of others), a base of one
// byte, queries longer than the base and queries of one or two bytes.
class SuffixIndexKeys : public testing::TestWithParam<int> {};

TEST_P(SuffixIndexKeys, FindTheLongestMatchOfEveryQuery) {
  std::mt19937 random(7);
  const auto fewValues = [&](std::size_t size, int values) {
    Bytes b(size);
    for (auto& x : b) x = static_cast<std::uint8_t>(random() % values);
    return b;
  };
  const std::vector<Bytes> bases = {{0}, {255}, {0, 0, 0}, {1, 0}, Bytes(300, 0), fewValues(2000, 2),
                                    fewValues(2000, 3), fewValues(4000, 256)};
  for (const Bytes& base : bases) {
    const SuffixIndex index(base, GetParam());
    std::vector<Bytes> queries = {{0}, {255}, {0, 0}, {0, 1}, {1, 0, 0}, {0, 0, 1}, Bytes(400, 0), base};
    // Pieces of the base, some with a changed byte, and tails of it.
    for (int i = 0; i < 60; ++i) {
      const std::size_t at = random() % base.size(), size = 1 + random() % 40;
      Bytes q(base.begin() + static_cast<std::ptrdiff_t>(at),
              base.begin() + static_cast<std::ptrdiff_t>(std::min(base.size(), at + size)));
      if (i % 3 == 1) q[random() % q.size()] ^= 1;
      if (i % 3 == 2) q.push_back(static_cast<std::uint8_t>(random()));
      queries.push_back(q);
    }
    for (const Bytes& q : queries) {
      std::int64_t position = -1;
      const std::int64_t length = index.Longest(q.data(), q.size(), position);
      ASSERT_EQ(static_cast<std::size_t>(length), LongestByHand(base, q)) << "base of " << base.size();
      ASSERT_GE(position, 0);
      ASSERT_LE(static_cast<std::size_t>(position + length), base.size());
      EXPECT_TRUE(std::equal(q.begin(), q.begin() + length, base.begin() + position));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, SuffixIndexKeys, testing::Values(8, 12, 16, 22));

bool operator==(const PatchSteps& a, const PatchSteps& b) {
  return a.addCounts == b.addCounts && a.insertCounts == b.insertCounts && a.moves == b.moves && a.add == b.add &&
         a.insert == b.insert;
}

// Tests that a walk whose search helpers share among threads finds exactly
// the steps of the walk on one thread, for results larger than the shared
// size and smaller (tiny, empty), whatever the number of threads, and that
// those steps give the result back.
TEST(FindSteps, SharedWalkFindsTheStepsOfTheSerialOne) {
  const Bytes old = Random(200000, 11);
  const struct {
    const char* name;
    Bytes base, result;
  } cases[] = {
      {"Recompiled", old, Recompiled(old)},
      {"InsertHeavy", old, InsertHeavy(Recompiled(old))},
      {"MovedBlocks", old, MovedBlocks(old)},
      {"Identical", old, old},
      {"CompletelyDifferent", old, Random(150000, 12)},
      {"RepeatedBytes", Bytes(50000, 0), Bytes(70000, 0)},
      {"BaseOfOneByte", {7}, Random(30000, 13)},
      {"OneByte", old, {9}},
      {"Empty", old, {}},
  };
  for (const auto& c : cases) {
    const SuffixIndex index(c.base);
    WalkSharing serial;
    serial.threads = 1;
    const PatchSteps expected = FindSteps(index, c.base, c.result, 8, serial);
    for (const unsigned threads : {2u, 3u, 5u}) {
      WalkSharing shared;
      shared.sharedAbove = 0;
      shared.threads = threads;
      EXPECT_TRUE(FindSteps(index, c.base, c.result, 8, shared) == expected) << c.name << ", " << threads << " threads";
    }
    Bytes back;
    ASSERT_EQ(Apply(EncodePatch(expected, c.base, c.result), c.base, back), PatchResult::Applied) << c.name;
    EXPECT_TRUE(back == c.result) << c.name;
  }
}

// A patch written by hand, its streams stored as they are.
struct HandPatch {
  std::uint8_t version = patch_format::kVersion;
  Bytes base = {10, 20, 30, 40};
  std::uint32_t resultSize = 6;
  std::uint32_t steps = 1;
  std::vector<std::uint32_t> adds = {4}, inserts = {2};
  std::vector<std::int64_t> moves = {0};
  Bytes zeroRuns = {2}, literalRuns = {2}, literals = {1, 1}, insert = {7, 8};
  Bytes extra;  // bytes after the last stream
  std::uint32_t zeroRunsCoding = patch_format::kStored;
  std::uint32_t literalsCoding = patch_format::kStored;
  bool lengthsShort = false;
  // The add bytes by the add model instead of runs and literals: how many it
  // claims, and bytes after its coder's.
  bool addModel = false;
  std::uint32_t addModelCount = 4;
  Bytes addModelTail;

  // The insert bytes by the insert model instead: its pieces (a literal, or
  // a repeat when `distance` is not 0) and how many bytes it claims.
  struct Piece {
    std::uint32_t distance = 0, length = 1;
    std::uint8_t literal = 0;
  };
  bool insertModel = false;
  std::vector<Piece> insertPieces = {{0, 1, 7}, {0, 1, 8}};
  std::uint32_t insertModelCount = 2;

  // The pieces coded as one run after the add bytes {10, 20, 31, 41}.
  Bytes InsertModelStream() const {
    Bytes out;
    patch_format::PutVarint(out, insertModelCount);
    range_coder::Encoder encoder(out);
    range_coder::InsertModel model;
    std::uint8_t previous = 41;
    bool first = true;
    for (const Piece& p : insertPieces) {
      model.Kind(encoder, first, p.distance != 0);
      if (p.distance != 0) {
        model.Distance(encoder, p.distance);
        model.Length(encoder, p.length);
      } else {
        previous = model.Literal(encoder, previous, p.literal);
      }
      first = false;
    }
    encoder.Finish();
    return out;
  }

  void UseAddModel() {
    addModel = true;
    zeroRuns.clear();
    literalRuns.clear();
  }

  // The add bytes {0, 0, 1, 1} over the base, coded by the add model; or
  // other add bytes over other base bytes, with marks.
  Bytes addModelAdd = {0, 0, 1, 1};
  Bytes addModelBase;  // empty: the base
  bool marks[256] = {};
  Bytes AddModelStream() const {
    Bytes out;
    patch_format::PutVarint(out, addModelCount);
    range_coder::Encoder encoder(out);
    range_coder::AddModel model;
    model.Mark(marks);
    Bytes over = addModelBase.empty() ? base : addModelBase;
    std::uint32_t left = static_cast<std::uint32_t>(addModelAdd.size());
    model.Code(encoder, over.data(), addModelAdd.data(), addModelAdd.size(), left);
    encoder.Finish();
    out.insert(out.end(), addModelTail.begin(), addModelTail.end());
    return out;
  }

  Bytes Make() const {
    Bytes streams[patch_format::kStreamCount];
    for (const std::uint32_t v : adds) patch_format::PutVarint(streams[patch_format::kAddCounts], v);
    for (const std::uint32_t v : inserts) patch_format::PutVarint(streams[patch_format::kInsertCounts], v);
    for (const std::int64_t v : moves) patch_format::PutVarint(streams[patch_format::kMoves], patch_format::Zigzag(v));
    streams[patch_format::kZeroRuns] = zeroRuns;
    streams[patch_format::kLiteralRuns] = literalRuns;
    streams[patch_format::kAddLiterals] = addModel ? AddModelStream() : literals;
    streams[patch_format::kInsertBytes] = insertModel ? InsertModelStream() : insert;
    patch_format::Header header;
    header.version = version;
    header.baseSize = static_cast<std::uint32_t>(base.size());
    header.baseCrc = Crc32c(base.data(), base.size());
    header.resultSize = resultSize;
    header.resultCrc = Crc32c(expected.data(), expected.size());
    header.stepCount = steps;
    for (int i = 0; i < patch_format::kStreamCount; ++i) header.streams[i].length = streams[i].size();
    header.streams[patch_format::kZeroRuns].coding = static_cast<patch_format::Coding>(zeroRunsCoding);
    header.streams[patch_format::kAddLiterals].coding =
        static_cast<patch_format::Coding>(addModel ? patch_format::kRangeCoded : literalsCoding);
    if (insertModel) header.streams[patch_format::kInsertBytes].coding = patch_format::kRangeCodedRepeats;
    Bytes patch = patch_format::WriteHeader(header);
    for (const Bytes& b : streams) patch.insert(patch.end(), b.begin(), b.end());
    patch.insert(patch.end(), extra.begin(), extra.end());
    if (lengthsShort) patch.pop_back();
    return patch;
  }
  // What the unchanged hand patch gives.
  static Bytes Expected() { return {10, 20, 31, 41, 7, 8}; }
  Bytes expected = Expected();  // the result whose checksum the header records
};

struct HostileCase {
  const char* name;
  std::function<void(HandPatch&)> change;
  std::function<void(Bytes& base)> changeBase;
  PatchResult result;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostilePatch : public testing::TestWithParam<HostileCase> {};

// Tests that a patch whose counts or moves overflow or reach past either
// file, whose streams do not add up, or whose base is not the file given, is
// refused without a byte reaching the sink; the unchanged hand patch applies.
TEST_P(HostilePatch, IsRefusedWithNothingWritten) {
  HandPatch hand;
  if (GetParam().change) GetParam().change(hand);
  Bytes base = hand.base;
  if (GetParam().changeBase) GetParam().changeBase(base);
  Bytes out;
  EXPECT_EQ(Apply(hand.Make(), base, out), GetParam().result);
  if (GetParam().result == PatchResult::Applied) {
    EXPECT_EQ(out, HandPatch::Expected());
  } else {
    EXPECT_TRUE(out.empty());
  }
}

constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;

INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePatch,
    testing::Values(
        HostileCase{"Sound", {}, {}, PatchResult::Applied},
        HostileCase{"EarlierVersion", [](HandPatch& h) { h.version = '4'; }, {}, PatchResult::UnknownVersion},
        HostileCase{"LaterVersion", [](HandPatch& h) { h.version = '6'; }, {}, PatchResult::UnknownVersion},
        HostileCase{"BaseOfAnotherSize", {}, [](Bytes& b) { b.push_back(0); }, PatchResult::BaseSizeDiffers},
        HostileCase{"BaseOfAnotherChecksum", {}, [](Bytes& b) { b[0] ^= 1; }, PatchResult::BaseCrcDiffers},
        HostileCase{"AddCountOverflowing", [](HandPatch& h) { h.adds = {kMax32}; }, {}, PatchResult::Damaged},
        HostileCase{"AddPastTheBaseEnd", [](HandPatch& h) { h.adds = {5}; h.resultSize = 7; }, {},
                    PatchResult::Damaged},
        HostileCase{"InsertPastTheResultEnd", [](HandPatch& h) { h.inserts = {kMax32}; }, {}, PatchResult::Damaged},
        HostileCase{"MoveBeforeTheBaseStart", [](HandPatch& h) { h.moves = {-5}; }, {}, PatchResult::Damaged},
        HostileCase{"MovePastTheBaseEnd", [](HandPatch& h) { h.moves = {1}; }, {}, PatchResult::Damaged},
        HostileCase{"MoveOverflowing",
                    [](HandPatch& h) { h.moves = {-(std::int64_t{1} << 31)}; }, {}, PatchResult::Damaged},
        HostileCase{"VarintTooLong", [](HandPatch& h) { h.zeroRuns = {0x82, 0x80, 0x80, 0x80, 0x80, 0x00}; }, {},
                    PatchResult::Damaged},
        HostileCase{"EmptyShapePair", [](HandPatch& h) { h.zeroRuns = {0, 2}; h.literalRuns = {0, 2}; }, {}, PatchResult::Damaged},
        HostileCase{"ShapeLongerThanTheAddBytes", [](HandPatch& h) { h.literalRuns = {3}; }, {}, PatchResult::Damaged},
        HostileCase{"LiteralsMissing", [](HandPatch& h) { h.literals = {1}; }, {}, PatchResult::Damaged},
        HostileCase{"LiteralsLeftOver", [](HandPatch& h) { h.literals = {1, 1, 1}; }, {}, PatchResult::Damaged},
        HostileCase{"MoreStepsThanTheStreamsHold", [](HandPatch& h) { h.steps = 2; }, {}, PatchResult::Damaged},
        HostileCase{"MoreStepsThanTheResultAllows", [](HandPatch& h) { h.steps = 8; }, {}, PatchResult::NotAPatch},
        HostileCase{"ResultLongerThanRecorded", [](HandPatch& h) { h.resultSize = 5; }, {}, PatchResult::Damaged},
        HostileCase{"ResultShorterThanRecorded", [](HandPatch& h) { h.resultSize = 9; }, {}, PatchResult::ResultDiffers},
        HostileCase{"BytesAfterTheLastStream", [](HandPatch& h) { h.extra = {0}; }, {}, PatchResult::NotAPatch},
        HostileCase{"NumbersCodingOfBytes", [](HandPatch& h) { h.literalsCoding = patch_format::kRangeCodedNumbers; },
                    {}, PatchResult::NotAPatch},
        HostileCase{"NumberTooLong",
                    [](HandPatch& h) {
                      h.zeroRunsCoding = patch_format::kRangeCodedNumbers;
                      h.zeroRuns = {1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // a length of 63 bits
                    },
                    {}, PatchResult::Damaged},
        HostileCase{"RangeCoderOverrun",
                    [](HandPatch& h) {
                      h.zeroRunsCoding = patch_format::kRangeCoded;
                      h.zeroRuns = {9, 0x80};  // nine bytes promised, the coder's bytes end at once
                    },
                    {}, PatchResult::Damaged},
        HostileCase{"CutShort", [](HandPatch& h) { h.lengthsShort = true; }, {}, PatchResult::NotAPatch},
        HostileCase{"AddModelSound", [](HandPatch& h) { h.UseAddModel(); }, {}, PatchResult::Applied},
        HostileCase{"InsertModelSound", [](HandPatch& h) { h.insertModel = true; }, {}, PatchResult::Applied},
        HostileCase{"InsertModelRepeatBeforeTheResult",
                    [](HandPatch& h) {
                      h.insertModel = true;
                      h.insertPieces = {{7, 4}};  // four bytes written so far
                      h.insertModelCount = 4;
                      h.inserts = {4};
                      h.resultSize = 8;
                    },
                    {}, PatchResult::Damaged},
        HostileCase{"InsertModelRepeatPastItsRun",
                    [](HandPatch& h) {
                      h.insertModel = true;
                      h.insertPieces = {{0, 1, 7}, {1, 4}};  // the run holds two bytes
                      h.insertModelCount = 5;
                    },
                    {}, PatchResult::Damaged},
        HostileCase{"InsertModelCountShort", [](HandPatch& h) { h.insertModel = true; h.insertModelCount = 1; }, {},
                    PatchResult::Damaged},
        HostileCase{"InsertModelCountLong", [](HandPatch& h) { h.insertModel = true; h.insertModelCount = 3; }, {},
                    PatchResult::Damaged},
        HostileCase{"AddModelBesideRuns", [](HandPatch& h) { h.UseAddModel(); h.literalRuns = {2}; }, {},
                    PatchResult::NotAPatch},
        HostileCase{"AddModelCountShort", [](HandPatch& h) { h.UseAddModel(); h.addModelCount = 3; }, {},
                    PatchResult::Damaged},
        HostileCase{"AddModelCountLong", [](HandPatch& h) { h.UseAddModel(); h.addModelCount = 5; }, {},
                    PatchResult::Damaged},
        HostileCase{"AddModelCountOverflowing", [](HandPatch& h) { h.UseAddModel(); h.addModelCount = kMax32; }, {},
                    PatchResult::Damaged},
        // A run of zeros made for eight add bytes, of which the patch has four.
        HostileCase{"AddModelZerosPastTheEnd",
                    [](HandPatch& h) {
                      h.UseAddModel();
                      h.addModelAdd = {0, 0, 0, 0, 0, 0, 0, 1};
                      h.addModelBase = {10, 20, 30, 40, 50, 60, 70, 80};
                    },
                    {}, PatchResult::Damaged},
        // A run that ends before the second position after a 30: there is none in the four bytes.
        HostileCase{"AddModelMarkedRunPastTheEnd",
                    [](HandPatch& h) {
                      h.UseAddModel();
                      h.marks[30] = true;
                      h.addModelAdd = {0, 0, 0, 0, 0, 0, 5, 0};
                      h.addModelBase = {10, 20, 30, 40, 50, 30, 60, 70};
                    },
                    {}, PatchResult::Damaged},
        // Up to four bytes after the coder's stand for the zeros it reads past its end; more are left over.
        HostileCase{"AddModelBytesLeftOver",
                    [](HandPatch& h) {
                      h.UseAddModel();
                      h.addModelTail = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
                    },
                    {}, PatchResult::Damaged}),
    [](const testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Tests that a repeat of the insert model reaches back into the pieces of a
// result already written, as far as the history allows: the base's megabyte
// and a half copied, then 300 bytes repeated from `distance` back.
TEST(ApplyPatch, RepeatsReachBackOverPiecesWritten) {
  const Bytes base = Random(3 << 19, 14);
  for (const std::uint32_t distance : {1u, 600000u, range_coder::kHistory}) {
    HandPatch hand;
    hand.base = base;
    hand.adds = {static_cast<std::uint32_t>(base.size())};
    hand.inserts = {300};
    hand.zeroRuns.clear();
    patch_format::PutVarint(hand.zeroRuns, static_cast<std::uint32_t>(base.size()));
    hand.literalRuns = {0};
    hand.literals.clear();
    hand.insertModel = true;
    hand.insertPieces = {{distance, 300}};
    hand.insertModelCount = 300;
    hand.expected = base;
    for (int i = 0; i < 300; ++i) hand.expected.push_back(hand.expected[hand.expected.size() - distance]);
    hand.resultSize = static_cast<std::uint32_t>(hand.expected.size());
    Bytes out;
    EXPECT_EQ(Apply(hand.Make(), base, out), PatchResult::Applied) << distance;
    EXPECT_TRUE(out == hand.expected) << distance;
  }
}

// Tests that a damaged byte in any stream of a patch the packer made never
// gives a wrong result: the apply refuses it, or (a range coder's last
// bytes may carry nothing) gives the right file; and that most such damage
// is refused.
TEST(ApplyPatch, RefusesEachDamagedStream) {
  const Bytes result = InsertHeavy(Recompiled(kOld));
  const Bytes patch = MakePatch(kOld, result);
  patch_format::Header header;
  ASSERT_EQ(patch_format::ReadHeader(patch.data(), patch.size(), header), patch_format::HeaderCheck::Sound);
  int tried = 0, applied = 0;
  for (const patch_format::StreamRange& range : header.streams) {
    if (range.length == 0) continue;
    for (const std::uint64_t at : {range.offset, range.offset + range.length / 2, range.offset + range.length - 1}) {
      Bytes damaged = patch;
      damaged[at] ^= 0x5A;
      Bytes out;
      if (Apply(damaged, kOld, out) == PatchResult::Applied) {
        EXPECT_TRUE(out == result) << "byte " << at;
        ++applied;
      }
      ++tried;
    }
  }
  EXPECT_LE(applied * 4, tried);
}

}  // namespace
