// quenta-pack build --base: a delta of two small releases, what it carries,
// what it refuses and warns about, and that a full update is not touched.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "Commands.h"
#include "ReleaseFolders.h"
#include "payload/Crc32c.h"
#include "payload/PayloadContainer.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
  int exitCode;
  std::string out;
  std::string err;
};

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class DeltaBuildTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quenta-delta-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    stub_ = dir_ / "Updater.exe";
    WriteReleaseFile(stub_, MakeVersionedStubImage());
    base_ = dir_ / "base";
    new_ = dir_ / "new";
    out_ = dir_ / "Delta.exe";
  }
  void TearDown() override { fs::remove_all(dir_); }

  RunResult Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = RunCommandLine(args, out, err);
    return {code, out.str(), err.str()};
  }
  RunResult BuildDelta(const std::string& version = "18.17.2.5", const fs::path& out = {}) {
    return Run({"build", "--stub", stub_.string(), "--from", new_.string(), "--base", base_.string(), "--version",
                version, "-o", (out.empty() ? out_ : out).string()});
  }
  // A main program of the given version whose code (a payload it carries)
  // is `code`: a stand-in for a build of Kalmtor.exe.
  std::vector<std::uint8_t> Program(const std::string& version, std::vector<std::uint8_t> code) {
    const fs::path from = dir_ / ("code-" + version);
    WriteReleaseFile(from / "code.bin", code);
    const fs::path out = dir_ / ("Kalmtor-" + version + ".exe");
    EXPECT_EQ(Run({"build", "--stub", stub_.string(), "--from", from.string(), "--version", version, "-o",
                   out.string(), "-q"})
                  .exitCode,
              0);
    return ReadAll(out);
  }
  // The base release 18.17.2.4 and its successor, whose program was rebuilt.
  void MakeReleases() {
    std::vector<std::uint8_t> code = ReleaseData();
    WriteBaseRelease(base_, Program("18.17.2.4", code));
    for (std::size_t at = 0; at < code.size(); at += 4096) code[at] ^= 1;
    WriteNewRelease(new_, Program("18.17.2.5", code));
  }

  fs::path dir_, stub_, base_, new_, out_;
};

// Tests that a full update's image is byte for byte what the packer wrote
// before delta updates existed (size and CRC32C of the image it wrote then
// for these inputs).
TEST_F(DeltaBuildTest, FullUpdateImageIsUnchanged) {
  WriteNewRelease(new_, ReleaseData());
  ASSERT_EQ(Run({"build", "--stub", stub_.string(), "--from", new_.string(), "--version", "18.17.2.5", "-o",
                 out_.string(), "-q"})
                .exitCode,
            0);
  const std::vector<std::uint8_t> image = ReadAll(out_);
  EXPECT_EQ(image.size(), 1255424u);
  EXPECT_EQ(Crc32c(image.data(), image.size()), 0xa0459bbeu);
}

// Tests that a delta carries the changed files (the program and the data
// file as patches, the replaced runtime whole, the new file whole) and not
// the identical one, warns of the file the new release lacks, shows the base
// and each entry in list, plan and build (-v naming each file diffed), and
// gives the new release back through extract --base and verify --base.
TEST_F(DeltaBuildTest, CarriesWhatChangedAndGivesItBack) {
  MakeReleases();
  const RunResult build = BuildDelta();
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_NE(build.err.find("warning: \"Daten\\alt.txt\" of the base release is not in the new one"),
            std::string::npos)
      << build.err;
  EXPECT_NE(build.out.find("delta: from the base release 18.17.2.4 only"), std::string::npos) << build.out;
  EXPECT_NE(build.out.find("4 files carried (2 as patches, 2 whole)"), std::string::npos) << build.out;

  // -v names each file as it is diffed; an identical one is not diffed.
  const RunResult verbose = Run({"build", "--stub", stub_.string(), "--from", new_.string(), "--base", base_.string(),
                                 "--version", "18.17.2.5", "-o", (dir_ / "Verbose.exe").string(), "-v"});
  EXPECT_NE(verbose.out.find("diffing Daten\\gross.dat\n"), std::string::npos) << verbose.out;
  EXPECT_EQ(verbose.out.find("diffing Daten\\GLEICH.txt"), std::string::npos) << verbose.out;

  const RunResult list = Run({"list", out_.string(), "--json"});
  EXPECT_NE(list.out.find("\"delta\": {\"baseVersion\": \"18.17.2.4\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("{\"name\": \"Daten\\\\gross.dat\", \"kind\": \"patch\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("{\"name\": \"bin\\\\Kalmtor.exe\", \"kind\": \"patch\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("{\"name\": \"Daten\\\\neu.txt\", \"kind\": \"whole\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("{\"name\": \"vcredist_x86.exe\", \"kind\": \"whole\""), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("GLEICH"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"codedWhole\": false"), std::string::npos) << list.out;
  EXPECT_NE(Run({"plan", out_.string(), "--json"}).out.find("\"delta\": {\"baseVersion\": \"18.17.2.4\""),
            std::string::npos);

  // The whole delta is a small share of the release it brings.
  std::uintmax_t release = 0;
  for (const auto& f : fs::recursive_directory_iterator(new_))
    if (f.is_regular_file()) release += f.file_size();
  EXPECT_LT(fs::file_size(out_) - fs::file_size(stub_), release / 10);
  // The container's tables go packed: the whole image beyond the stub is
  // smaller than the plain tables alone.
  EXPECT_LT(fs::file_size(out_) - fs::file_size(stub_), PayloadContainer::kDataOffset);

  const fs::path extracted = dir_ / "extracted";
  const RunResult extract = Run({"extract", out_.string(), extracted.string(), "--base", base_.string()});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  for (const char* name : {"bin/Kalmtor.exe", "Daten/gross.dat", "Daten/neu.txt", "vcredist_x86.exe"})
    EXPECT_EQ(ReadAll(extracted / name), ReadAll(new_ / name)) << name;
  EXPECT_FALSE(fs::exists(extracted / "Daten" / "GLEICH.txt"));

  EXPECT_EQ(Run({"verify", out_.string(), "--against", new_.string(), "--base", base_.string()}).exitCode, 0);
  // A file of the new release that changed after the build is found.
  WriteReleaseFile(new_ / "Daten" / "GLEICH.txt", ReleaseBytes("changed later"));
  const RunResult verify = Run({"verify", out_.string(), "--against", new_.string(), "--base", base_.string()});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_NE(verify.err.find("changed since the base but not carried: Daten\\GLEICH.txt"), std::string::npos)
      << verify.err;
}

// Tests that a file split in two and a renamed, moved file go as patches of
// the base release's files they came from, small beside the files, each
// naming the file it reads (in list --json and the plan), and give the new
// files back through extract --base.
TEST_F(DeltaBuildTest, PatchesSplitAndRenamedFilesAgainstTheirOldFiles) {
  MakeReleases();
  std::vector<std::uint8_t> module = ReleaseData();
  module.resize(200000);
  std::reverse(module.begin(), module.end());
  WriteReleaseFile(base_ / "Programm" / "modul.bin", module);
  module[100] ^= 1;
  WriteReleaseFile(new_ / "Module" / "modul-2.bin", module);
  std::vector<std::uint8_t> data = ReleaseData();
  data[1234] ^= 1;
  fs::remove(new_ / "Daten" / "gross.dat");
  WriteReleaseFile(new_ / "Daten" / "teil1.dat", {data.begin(), data.begin() + 250000});
  WriteReleaseFile(new_ / "Daten" / "teil2.dat", {data.begin() + 250000, data.end()});

  const RunResult build = BuildDelta();
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_NE(build.out.find("  patch Module\\modul-2.bin: "), std::string::npos) << build.out;
  EXPECT_NE(build.out.find("bytes from the installed file Programm\\modul.bin of 200000 bytes"), std::string::npos)
      << build.out;
  const RunResult list = Run({"list", out_.string(), "--json"});
  for (const char* name : {"Daten\\\\teil1.dat", "Daten\\\\teil2.dat", "Module\\\\modul-2.bin"}) {
    const std::size_t at = list.out.find("{\"name\": \"" + std::string(name) + "\", \"kind\": \"patch\", \"size\": ");
    ASSERT_NE(at, std::string::npos) << name << list.out;
    EXPECT_LT(std::stoul(list.out.substr(list.out.find("\"size\": ", at) + 8)), 2000u) << name;
    const std::string base = std::string(name).find("modul") != std::string::npos ? "Programm\\\\modul.bin"
                                                                                     : "Daten\\\\gross.dat";
    EXPECT_EQ(list.out.find("\"baseName\": \"" + base + "\"", at), list.out.find("\"baseName\": ", at)) << name;
  }

  const fs::path extracted = dir_ / "extracted";
  const RunResult extract = Run({"extract", out_.string(), extracted.string(), "--base", base_.string()});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  for (const char* name : {"Daten/teil1.dat", "Daten/teil2.dat", "Module/modul-2.bin"})
    EXPECT_EQ(ReadAll(extracted / name), ReadAll(new_ / name)) << name;
}

// Lines of program text from a fixed seed, different for each seed.
std::vector<std::uint8_t> ScriptText(unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  for (int line = 0; line < 2000; ++line)
    text += "  const value" + std::to_string(random() % 5000) + " = getType(node" + std::to_string(random() % 900) +
            ", flags & " + std::to_string(random() % 65536) + ");\n";
  return ReleaseBytes(text);
}

// Tests that a delta of a few small patches, the same fix in three script
// files, goes as a container coded whole that fits the smallest section,
// and that list, extract --base and verify --base read it as any delta.
TEST_F(DeltaBuildTest, SmallDeltaIsCodedWhole) {
  const std::vector<std::uint8_t> code = ReleaseBytes("the program's code");
  WriteReleaseFile(base_ / "bin" / "Kalmtor.exe", Program("18.17.2.4", code));
  WriteReleaseFile(new_ / "bin" / "Kalmtor.exe", Program("18.17.2.5", code));
  const std::string fix = "  if (isGenericMappedType(type)) return getApparentTypeOfMappedType(type);\n";
  for (unsigned i = 0; i < 3; ++i) {
    const std::string name = "script" + std::to_string(i) + ".js";
    std::vector<std::uint8_t> text = ScriptText(i);
    WriteReleaseFile(base_ / "Programm" / name, text);
    text.insert(text.begin() + 40000, fix.begin(), fix.end());
    WriteReleaseFile(new_ / "Programm" / name, text);
  }
  const RunResult build = BuildDelta();
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_NE(build.out.find("4 files carried (4 as patches, 0 whole): "), std::string::npos) << build.out;
  EXPECT_NE(build.out.find(" bytes of payload (coded whole with the tables), "), std::string::npos) << build.out;

  const std::vector<std::uint8_t> image = ReadAll(out_);
  const std::string tag = "QTABLEZ\3";
  const auto block = std::search(image.begin(), image.end(), tag.begin(), tag.end());
  ASSERT_LT(block + 12, image.end());
  const std::uint32_t streamLength = block[8] | block[9] << 8 | block[10] << 16 | block[11] << 24;
  EXPECT_LE(16 + streamLength, 512u);

  const fs::path extracted = dir_ / "extracted";
  const RunResult extract = Run({"extract", out_.string(), extracted.string(), "--base", base_.string()});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  for (const char* name : {"bin/Kalmtor.exe", "Programm/script0.js", "Programm/script1.js", "Programm/script2.js"})
    EXPECT_EQ(ReadAll(extracted / name), ReadAll(new_ / name)) << name;
  const RunResult verify = Run({"verify", out_.string(), "--against", new_.string(), "--base", base_.string()});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  const RunResult list = Run({"list", out_.string(), "--json"});
  EXPECT_NE(list.out.find("{\"name\": \"Programm\\\\script2.js\", \"kind\": \"patch\""), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\"codedWhole\": true"), std::string::npos) << list.out;
}

// Tests that the programs the Updater starts elevated travel whole even when
// a patch would be far smaller: it starts only a copy it compares byte for
// byte with the payload.
TEST_F(DeltaBuildTest, ProgramsTheUpdaterStartsTravelWhole) {
  MakeReleases();
  std::vector<std::uint8_t> runtime = ReleaseData();
  WriteReleaseFile(base_ / "vcredist_x86.exe", runtime);
  runtime[runtime.size() / 2] ^= 1;
  WriteReleaseFile(new_ / "vcredist_x86.exe", runtime);
  ASSERT_EQ(BuildDelta().exitCode, 0);
  const RunResult list = Run({"list", out_.string(), "--json"});
  EXPECT_NE(list.out.find("{\"name\": \"vcredist_x86.exe\", \"kind\": \"whole\""), std::string::npos) << list.out;
}

// Tests that a delta whose names make another kind of update than the full
// release's is packed with a warning, and refused under --strict.
TEST_F(DeltaBuildTest, WarnsWhenTheDeltaChangesTheKindOfUpdate) {
  MakeReleases();
  // Only the catalogue data differs: a delta of one file reads as a catalogue update.
  fs::remove_all(new_);
  fs::copy(base_, new_, fs::copy_options::recursive);
  WriteReleaseFile(new_ / "WBKatalog" / "WBKDATEN.ZIP", ReleaseBytes("catalogue"));
  fs::remove(new_ / "Daten" / "alt.txt");
  const RunResult build = BuildDelta();
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_NE(build.err.find("warning: the delta is a catalogue update by its names, the full update a full one"),
            std::string::npos)
      << build.err;
  const RunResult strict = Run({"build", "--stub", stub_.string(), "--from", new_.string(), "--base",
                                base_.string(), "--version", "18.17.2.5", "-o", (dir_ / "s.exe").string(),
                                "--strict"});
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_FALSE(fs::exists(dir_ / "s.exe"));
}

struct Refusal {
  const char* label;
  std::function<void(const fs::path& base, const fs::path& fresh)> change;
  std::string version;
  int exitCode;
  const char* messagePart;
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

class DeltaRefusalTest : public DeltaBuildTest, public testing::WithParamInterface<Refusal> {};

// Tests that a delta that cannot be right is refused with its reason and
// nothing written.
TEST_P(DeltaRefusalTest, WritesNothing) {
  MakeReleases();
  GetParam().change(base_, new_);
  const RunResult build = GetParam().version.empty()
                              ? Run({"build", "--stub", stub_.string(), "--from", new_.string(), "--base",
                                     base_.string(), "-o", out_.string()})
                              : BuildDelta(GetParam().version);
  EXPECT_EQ(build.exitCode, GetParam().exitCode);
  EXPECT_NE(build.err.find(GetParam().messagePart), std::string::npos) << build.err;
  EXPECT_FALSE(fs::exists(out_));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeltaRefusalTest,
    testing::Values(
        Refusal{"base as new as the release", [](auto&, auto&) {}, "18.17.2.4", 1,
                "the base release 18.17.2.4 is not older than --version 18.17.2.4"},
        Refusal{"base newer", [](auto&, auto&) {}, "18.17.1.9", 1, "is not older than --version 18.17.1.9"},
        Refusal{"no version", [](auto&, auto&) {}, "", 2, "--base needs --version"},
        Refusal{"base without the main program",
                [](const fs::path& base, auto&) { fs::remove(base / "bin" / "Kalmtor.exe"); }, "18.17.2.5", 1,
                "holds no bin\\Kalmtor.exe"},
        Refusal{"main program without a version",
                [](const fs::path& base, auto&) { WriteReleaseFile(base / "bin" / "Kalmtor.exe", MakeStubImage()); },
                "18.17.2.5", 1, "has no version resource"},
        Refusal{"nothing changed",
                [](const fs::path& base, const fs::path& fresh) {
                  fs::remove_all(fresh);
                  fs::copy(base, fresh, fs::copy_options::recursive);
                },
                "18.17.2.5", 1, "every file of the new release is identical to the base release's"}),
    [](const testing::TestParamInfo<Refusal>& info) {
      std::string name = info.param.label;
      for (char& c : name)
        if (c == ' ') c = '_';
      return name;
    });

}  // namespace
