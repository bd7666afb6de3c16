// The patch maker and the streaming apply together: every pair comes back
// byte for byte, and a patch refuses an old file it was not made for.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "PackError.h"
#include "PatchMaker.h"
#include "patch/PatchApply.h"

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

INSTANTIATE_TEST_SUITE_P(
    Pairs, PatchRoundTrip,
    testing::Values(Pair{"BothEmpty", {}, {}, 0}, Pair{"FromEmpty", {}, Random(5000, 3), 1.02},
                    Pair{"ToEmpty", kOld, {}, 0}, Pair{"Identical", kOld, kOld, 0.002},
                    Pair{"Appended", kOld, Concat(kOld, Random(4000, 4)), 0.01},
                    Pair{"InsertedInTheMiddle",
                         kOld,
                         Concat(Bytes(kOld.begin(), kOld.begin() + 300000), Random(777, 5),
                                Bytes(kOld.begin() + 300000, kOld.end())),
                         0.01},
                    Pair{"Recompiled", kOld, Recompiled(kOld), 0.08},
                    Pair{"CompletelyDifferent", kOld, kOther, 1.01},
                    Pair{"RepeatedBytes", Bytes(70000, 0), Bytes(90000, 0), 0.01}),
    [](const testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

// Tests that a file of more than 4 GiB, old or new, gets no patch (the
// format's sizes are 32-bit); the check comes before any byte is read.
TEST(MakePatch, RefusesFilesOfMoreThanFourGiB) {
  const std::size_t huge = (std::size_t{1} << 32) + 1;
  void* mapping = mmap(nullptr, huge, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  const std::span<const std::uint8_t> big(static_cast<const std::uint8_t*>(mapping), huge);
  const Bytes small(10, 1);
  EXPECT_THROW(MakePatch(big, small), PackError);
  EXPECT_THROW(MakePatch(small, big), PackError);
  munmap(mapping, huge);
}

// Tests that a patch applied to an old file other than its base is refused:
// another size before a byte is written, another content by the result's
// CRC32C; and that a damaged or cut patch and a failing sink are reported.
TEST(ApplyPatch, RefusesAChangedBaseAndADamagedPatch) {
  const Bytes result = Recompiled(kOld);
  const Bytes patch = MakePatch(kOld, result);
  Bytes out;

  Bytes changed = kOld;
  changed[123456] ^= 0x40;
  EXPECT_EQ(Apply(patch, changed, out), PatchResult::ResultDiffers);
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

}  // namespace
