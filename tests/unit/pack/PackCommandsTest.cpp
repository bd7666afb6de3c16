/*
 * Drives the packer's command line in-process through RunCommandLine, capturing its standard
 * output and error, and checks what build, list, extract, verify, plan and help print, return and
 * write. Each test gets a fresh temporary folder holding a generated stub (Updater.exe), a payload
 * folder and an output folder. Images are read back with ParsePe32 to check the payload section,
 * the image size and the PE checksum. One test calls PrepareBuild and WriteUpdater directly so a
 * file can change between the two. A parameterized table runs build under one change each and
 * checks the exit code, the words on standard error, the paths that must stay absent and, for any
 * refusal, a test folder left exactly as it was.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include "Commands.h"
#include "PackError.h"
#include "PeImage.h"
#include "StubImage.h"
#include "UpdaterBuilder.h"
#include "payload/Crc32c.h"
#include "payload/PayloadContainer.h"

namespace fs = std::filesystem;

namespace {

// Non-ASCII names on disk are UTF-8; literals are compiled to code page 1252,
// so these are spelled as escapes.
const std::string kUmlautName = "Dokumente/M\xC3\xA4rz.txt";  // "März"
// In code page 1252 this name starts with the single byte 0x80, which sorts before the umlaut's
// 0xE4, while in UTF-8 its first byte 0xE2 sorts after the umlaut's 0xC3; the ordering test
// depends on exactly this crossing.
const std::string kEuroName = "\xE2\x82\xAC.txt";              // "€", 0x80 in the container

// The test stub's payload section begins at 0x3000.
constexpr std::uint64_t kLargestFittingTotal = kMaxPackedImageSize - 0x3000 - PayloadContainer::kDataOffset;

// What one in-process run of the command line gave back: its exit code and the full text it wrote
// to each of its two streams.
struct RunResult {
  int exitCode;
  std::string out;
  std::string err;
};

// Reads a whole file as raw bytes; a path that cannot be opened yields an empty vector, because
// the stream simply fails and the iterators meet at once.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates any missing parent folders first, so callers can write nested payload paths without
// preparing them; an existing file is truncated and overwritten.
void WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The text goes out byte for byte with no line-end translation, so a "\r\n" in an order list
// reaches the packer exactly as written.
void WriteText(const fs::path& path, const std::string& text) {
  WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Fixture for every test here: a private folder under the system temporary directory with the
// stub, the payload path and the output path, all removed again in TearDown.
class PackCommandsTest : public testing::Test {
 protected:
  // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern's own writable buffer
  // is passed and then used as the folder's name. The payload folder is not created here; it first
  // appears when a file is written into it. The output's parent folder is created, so the default
  // -o path always has an existing folder.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quenta-pack-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    stub_ = dir_ / "Updater.exe";
    WriteBytes(stub_, MakeStubImage());
    from_ = dir_ / "payload";
    out_ = dir_ / "out" / "Packed.exe";
    fs::create_directories(out_.parent_path());
  }
  // remove_all also takes the outputs and the extracted trees that tests leave below the folder.
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the command line in this process, with string streams standing in for standard output and
  // error, so tests can search the exact text.
  RunResult Run(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int code = RunCommandLine(args, out, err);
    return {code, out.str(), err.str()};
  }
  // Extra arguments are appended after the -o value, so options come after the three required
  // ones.
  RunResult Build(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"build", "--stub", stub_.string(), "--from", from_.string(), "-o", out_.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }
  // A small payload: nested folders, an umlaut, an empty file and a file
  // larger than the copy buffer with an odd length.
  void MakeTypicalPayload() {
    // These four files make 4 entries and 7 + 7 + 0 + 1048579 = 1048593 bytes, the count and total
    // several tests expect.
    WriteText(from_ / "vcredist_x86.exe", "runtime");
    WriteText(from_ / kUmlautName, "Bericht");
    WriteText(from_ / "leer.dat", "");
    // (1 << 20) + 3 = 1048579 bytes. The i >> 12 term shifts the pattern every 4096 bytes, so a
    // block copied to the wrong place would no longer compare equal, though i * 31 alone repeats
    // every 256 bytes.
    std::vector<std::uint8_t> big((1 << 20) + 3);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31 + (i >> 12));
    WriteBytes(from_ / "bin" / "Kalmtor.exe", big);
  }

  // The test folder, the stub inside it, the payload folder to pack and the output image below
  // dir_/out.
  fs::path dir_, stub_, from_, out_;
};

// Tests build, list, extract and verify on one payload, and that the image
// keeps the stub's bytes and gets a consistent payload section.
TEST_F(PackCommandsTest, RoundTrip) {
  // Entries sort by their code page 1252 bytes, 'D' < 'b' < 'l' < 'v', so Dokumente\März.txt is
  // index 0 at offset 0, bin\Kalmtor.exe starts at 7, and leer.dat and vcredist_x86.exe both start
  // at 7 + 1048579 = 1048586.
  MakeTypicalPayload();
  const RunResult build = Build();
  ASSERT_EQ(build.exitCode, 0) << build.err;

  const RunResult list = Run({"list", out_.string(), "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // Names are listed with backslashes, and JSON escapes each one, so the C++ literal needs four
  // backslashes to match the two printed characters.
  EXPECT_NE(list.out.find("{\"index\": 0, \"size\": 7, \"offset\": 0, \"crc32c\": \"244458dd\", "
                          "\"name\": \"Dokumente\\\\M\xC3\xA4rz.txt\"}"),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("\"count\": 4, \"total\": 1048593"), std::string::npos) << list.out;

  const RunResult extract = Run({"extract", out_.string(), (dir_ / "extracted").string()});
  ASSERT_EQ(extract.exitCode, 0) << extract.err;
  // Every regular file of the source must come back byte-identical, including the empty leer.dat
  // and the files in nested folders.
  for (const auto& e : fs::recursive_directory_iterator(from_)) {
    if (!e.is_regular_file()) continue;
    EXPECT_EQ(ReadBytes(dir_ / "extracted" / e.path().lexically_relative(from_)), ReadBytes(e.path())) << e.path();
  }

  const RunResult verify = Run({"verify", out_.string(), "--against", from_.string()});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;

  const std::vector<std::uint8_t> stub = ReadBytes(stub_);
  const std::vector<std::uint8_t> image = ReadBytes(out_);
  // The packed image is parsed as PE32 and its appended .payload section must exist.
  const PeHeaders h = ParsePe32(image, "out");
  const PeSection* payload = h.FindSection(".payload");
  ASSERT_NE(payload, nullptr);
  // The section's file offset sits on a 4096-byte boundary at or past the stub's end, so no stub
  // byte is overwritten.
  EXPECT_EQ(payload->pointerToRawData % 4096, 0u);
  EXPECT_GE(payload->pointerToRawData, stub.size());
  // Without --capacity the section's memory size is just the container header plus the 1048593
  // data bytes.
  EXPECT_EQ(payload->virtualSize, PayloadContainer::kDataOffset + 1048593);
  // The stored size is a multiple of 0x200, and the file ends exactly where the section's stored
  // bytes end, so nothing follows the payload.
  EXPECT_EQ(payload->sizeOfRawData % 0x200, 0u);
  EXPECT_EQ(image.size(), payload->pointerToRawData + payload->sizeOfRawData);
  // SizeOfImage is the section's end in memory rounded up to 0x1000: (x + 0xFFF) / 0x1000 *
  // 0x1000.
  EXPECT_EQ(h.sizeOfImage, (payload->virtualAddress + payload->virtualSize + 0xFFF) / 0x1000 * 0x1000);
  // The header checksum must equal one recomputed over the finished image, given where the
  // checksum field lies.
  EXPECT_EQ(h.checkSum, ComputePeChecksum(image, h.CheckSumOffset()));
  // Only the bytes from 0x400 on are compared, so the header fields checked above may differ,
  // while everything after them must be the stub's own bytes.
  EXPECT_TRUE(std::equal(stub.begin() + 0x400, stub.end(), image.begin() + 0x400)) << "stub bytes changed";
}

// Tests that list shows the stored checksums (CRC32C worked out apart from
// the packer) and that verify finds a stored checksum that does not match
// the data and a container without the record, which the Updater refuses.
TEST_F(PackCommandsTest, ChecksumsAreListedAndVerified) {
  // Same payload and the same sorted order as RoundTrip.
  MakeTypicalPayload();
  ASSERT_EQ(Build().exitCode, 0);
  const RunResult list = Run({"list", out_.string(), "--json"});
  // leer.dat lies at 7 + 1048579 = 1048586, and the CRC32C of no bytes is 0, printed as eight
  // zeros.
  EXPECT_NE(list.out.find("\"size\": 0, \"offset\": 1048586, \"crc32c\": \"00000000\", \"name\": \"leer.dat\""),
            std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("\"crc32c\": \"9e2c5d95\", \"name\": \"vcredist_x86.exe\""), std::string::npos) << list.out;
  // checksumFormat is 1 while the checksum record is present; the bare container below reports 0.
  EXPECT_NE(list.out.find("\"checksumFormat\": 1,"), std::string::npos) << list.out;

  std::vector<std::uint8_t> image = ReadBytes(out_);
  const std::uint32_t section = ParsePe32(image, "out").FindSection(".payload")->pointerToRawData;
  // vcredist_x86.exe is index 3 in the sorted order and each entry has a 4-byte checksum slot.
  // Flipping bit 0 of that slot's first byte turns the stored 9e2c5d95 into 9e2c5d94, as the
  // expected message shows.
  image[section + PayloadContainer::kEntryChecksumOffset + 4 * 3] ^= 0x01;  // vcredist_x86.exe's
  WriteBytes(out_, image);
  RunResult verify = Run({"verify", out_.string(), "--against", from_.string()});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_NE(verify.err.find("checksum differs: vcredist_x86.exe (stored 9e2c5d94, data 9e2c5d95)\n"),
            std::string::npos)
      << verify.err;
  // The data still matches the folder, so only the checksum line may appear and no "different:"
  // line.
  EXPECT_EQ(verify.err.find("different: "), std::string::npos) << "the files are the same: " << verify.err;

  // Zeroing the byte at kReservedOffset drops the checksum record: verify then refuses, and list
  // prints null checksums and format 0.
  image[section + PayloadContainer::kReservedOffset] = 0;  // the tag
  WriteBytes(out_, image);
  verify = Run({"verify", out_.string(), "--against", from_.string()});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_NE(verify.err.find("no checksum record: the Updater would refuse this payload"), std::string::npos)
      << verify.err;
  const RunResult bare = Run({"list", out_.string(), "--json"});
  EXPECT_NE(bare.out.find("\"crc32c\": null, \"name\": \"leer.dat\""), std::string::npos) << bare.out;
  EXPECT_NE(bare.out.find("\"checksumFormat\": 0,"), std::string::npos) << bare.out;
}

// Tests that verify finds a changed, a missing and an extra file.
TEST_F(PackCommandsTest, VerifyReportsDifferences) {
  MakeTypicalPayload();
  ASSERT_EQ(Build().exitCode, 0);
  // "RUNTIME" has the same 7 bytes as "runtime", so verify must compare contents, not only sizes.
  WriteText(from_ / "vcredist_x86.exe", "RUNTIME");
  fs::remove(from_ / "leer.dat");
  // A new empty file appears only in the folder, while leer.dat now exists only in the packed
  // program.
  WriteText(from_ / "neu.txt", "");
  const RunResult verify = Run({"verify", out_.string(), "--against", from_.string()});
  EXPECT_EQ(verify.exitCode, 1);
  EXPECT_NE(verify.err.find("different: vcredist_x86.exe"), std::string::npos) << verify.err;
  EXPECT_NE(verify.err.find("only in the program: leer.dat"), std::string::npos) << verify.err;
  EXPECT_NE(verify.err.find("only in the folder: neu.txt"), std::string::npos) << verify.err;
}

// Tests that the same inputs give the same bytes, in the documented order:
// by code page 1252 bytes ("B" < "a" < "\x80" < "\xE4"), not by UTF-8 bytes.
TEST_F(PackCommandsTest, OutputIsDeterministicAndSortedByContainerBytes) {
  // The four names sort as B (0x42) < a (0x61) < €.txt (0x80) < ä (0xE4) by code page 1252 bytes;
  // by UTF-8 bytes ä (0xC3) would come before € (0xE2).
  WriteText(from_ / "a", "1");
  WriteText(from_ / "B", "2");
  WriteText(from_ / "\xC3\xA4", "3");
  WriteText(from_ / kEuroName, "4");
  ASSERT_EQ(Build().exitCode, 0);
  const std::vector<std::uint8_t> first = ReadBytes(out_);
  // Moving one file's modification time back five hours must not change a byte, so file times do
  // not reach the image.
  fs::last_write_time(from_ / "a", fs::file_time_type::clock::now() - std::chrono::hours(5));
  ASSERT_EQ(Build().exitCode, 0);
  EXPECT_EQ(ReadBytes(out_), first);

  const RunResult list = Run({"list", out_.string()});
  // The plain list prints each name on its own line after two blanks; each position is the first
  // such line found.
  const std::size_t b = list.out.find("  B\n"), a = list.out.find("  a\n"),
                    euro = list.out.find("  \xE2\x82\xAC.txt\n"), umlaut = list.out.find("  \xC3\xA4\n");
  ASSERT_NE(umlaut, std::string::npos) << list.out;
  EXPECT_TRUE(b < a && a < euro && euro < umlaut) << list.out;
}

// Tests that a file larger than several of the copy's mapped windows, placed
// at an odd offset, keeps the CRC32C of all its bytes, the files around it
// theirs, and the image a valid checksum.
TEST_F(PackCommandsTest, FilesLargerThanTheCopyWindowKeepTheirChecksums) {
  // The map's key order a.dat, gross.dat, z.dat is also their packed order, so the large file
  // starts at the odd offset 3.
  std::map<std::string, std::vector<std::uint8_t>> files;
  files["a.dat"] = {1, 2, 3};
  std::vector<std::uint8_t>& large = files["gross.dat"];
  // (9 << 20) + 5 = 9437189 bytes.
  large.resize((9 << 20) + 5);  // two windows and a bit
  // The i >> 20 term changes the pattern every MiB, so data copied from the wrong window would
  // differ.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 131 + (i >> 20));
  files["z.dat"] = {9};
  for (const auto& [name, bytes] : files) WriteBytes(from_ / name, bytes);
  ASSERT_EQ(Build().exitCode, 0);

  const RunResult list = Run({"list", out_.string(), "--json"});
  for (const auto& [name, bytes] : files) {
    char expected[80];
    // The expected value comes from the Crc32c library, printed with %08x as eight lower-case hex
    // digits, as list prints them.
    std::snprintf(expected, sizeof expected, "\"crc32c\": \"%08x\", \"name\": \"%s\"",
                  Crc32c(bytes.data(), bytes.size()), name.c_str());
    EXPECT_NE(list.out.find(expected), std::string::npos) << expected << "\n" << list.out;
  }
  const std::vector<std::uint8_t> image = ReadBytes(out_);
  const PeHeaders h = ParsePe32(image, "out");
  // The image checksum must still be right after the large copy.
  EXPECT_EQ(h.checkSum, ComputePeChecksum(image, h.CheckSumOffset()));
}

// Tests that a file whose size changed after the checks is refused with its
// name, after the entries before it were written, an empty file too (it has
// no data to wait for), and that neither the output nor its temporary file is
// left behind.
TEST_F(PackCommandsTest, FileThatChangesSizeWhilePackedIsRefused) {
  // a.dat, 9 MiB + 1 byte, sorts before b.dat, so it is written in full before b.dat's change is
  // found.
  WriteBytes(from_ / "a.dat", std::vector<std::uint8_t>((9 << 20) + 1, 7));
  // Two cases: a 12-byte file shrunk to 5 bytes, and an empty file grown to 3 bytes.
  for (const auto& [before, after] : {std::pair<std::string, std::size_t>{"twelve bytes", 5}, {"", 3}}) {
    WriteText(from_ / "b.dat", before);
    BuildRequest request;
    request.stub = stub_;
    request.from = from_;
    request.output = out_;
    // PrepareBuild records every file's size; the file is resized after that and before
    // WriteUpdater copies the data.
    const PreparedBuild build = PrepareBuild(request);
    fs::resize_file(from_ / "b.dat", after);
    Progress progress("packing", build.total, false);
    try {
      WriteUpdater(build, out_, progress, nullptr);
      ADD_FAILURE() << "the changed file was packed";
    } catch (const PackError& e) {
      // The message names the size that PrepareBuild recorded, 12 or 0, not the new one.
      EXPECT_EQ(e.what(), "\"b.dat\" changed while it was packed (size " + std::to_string(before.size()) +
                              " expected)");
    }
    // The output folder must hold neither Packed.exe nor any temporary file after the refusal.
    EXPECT_TRUE(fs::is_empty(out_.parent_path()));
  }
}

// Tests that an order list decides the slot order and accepts both separators.
TEST_F(PackCommandsTest, OrderListSetsTheSlotOrder) {
  MakeTypicalPayload();
  // The order list mixes a CRLF line end, an empty line, a backslash path and a slash path, since
  // kUmlautName uses '/'.
  WriteText(dir_ / "order.txt", "bin\\Kalmtor.exe\r\n\nvcredist_x86.exe\nleer.dat\n" + kUmlautName + "\n");
  const RunResult build = Build({"--order", (dir_ / "order.txt").string()});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  const RunResult list = Run({"list", out_.string()});
  // Columns are index, size, offset and name; offsets follow the listed order: 0, then 1048579,
  // then 1048579 + 7 = 1048586 twice, since leer.dat is empty.
  EXPECT_NE(list.out.find("    0     1048579           0  bin\\Kalmtor.exe\n"
                          "    1           7     1048579  vcredist_x86.exe\n"
                          "    2           0     1048586  leer.dat\n"
                          "    3           7     1048586  Dokumente\\M\xC3\xA4rz.txt\n"),
            std::string::npos)
      << list.out;
}

// Tests that --capacity reserves memory without storing more in the file.
TEST_F(PackCommandsTest, CapacityReservesMemoryOnly) {
  // ok... a 3-byte payload, so the stored section stays tiny next to the reserved memory.
  WriteText(from_ / "a.txt", "abc");
  ASSERT_EQ(Build({"--capacity", "700000000"}).exitCode, 0);
  const std::vector<std::uint8_t> image = ReadBytes(out_);
  const PeHeaders headers = ParsePe32(image, "out");
  const PeSection* payload = headers.FindSection(".payload");
  ASSERT_NE(payload, nullptr);
  // Memory size is the container header plus the capacity: 700000000 + 51220 = 700051220.
  EXPECT_EQ(payload->virtualSize, 700051220u);
  // The stored size covers only the header and the 3 data bytes, rounded up to 0x200.
  EXPECT_EQ(payload->sizeOfRawData, (PayloadContainer::kDataOffset + 3 + 0x1FF) / 0x200 * 0x200);
  // list reports the capacity separately from the 3 stored bytes.
  EXPECT_NE(Run({"list", out_.string()}).out.find("1 entries, 3 bytes, capacity 700000000"), std::string::npos);
}

// Tests that the image limit counts the reserved capacity: exactly at the
// limit packs, reserving the memory without storing it.
TEST_F(PackCommandsTest, CapacityUpToTheImageLimitIsAccepted) {
  WriteText(from_ / "a.txt", "abc");
  // The largest capacity that fits: the image limit less the 0x3000 where the payload starts and
  // the container header.
  const RunResult build = Build({"--capacity", std::to_string(kLargestFittingTotal)});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  const std::vector<std::uint8_t> image = ReadBytes(out_);
  // SizeOfImage reaches the limit exactly: 0x3000 + kDataOffset + capacity.
  EXPECT_EQ(ParsePe32(image, "out").sizeOfImage, kMaxPackedImageSize);
  // The reserved capacity adds nothing to the file, which stays under 64 KiB.
  EXPECT_LT(image.size(), 0x10000u);
}

// Tests that --version rewrites fixed and text versions of a stub whose
// version data is followed by another resource, keeping that resource, and
// that list reads both; without --version the release's bin\Kalmtor.exe
// gives the version, and the packer says so.
TEST_F(PackCommandsTest, VersionIsWrittenIntoTheResource) {
  // Swaps in a stub that carries version data followed by another resource.
  WriteBytes(stub_, MakeVersionedStubImage());
  WriteText(from_ / "a.txt", "abc");
  // Before packing, list on the stub itself shows the stub's own version.
  EXPECT_NE(Run({"list", stub_.string()}).out.find("version 1.0.0.0 (product 1.0.0.0, FileVersion \"1.0.0.0\""),
            std::string::npos);
  // 65535 is the largest value a part may take; version_part_over_65535 refuses 65536.
  const RunResult build = Build({"--version", "18.17.65535.0"});
  ASSERT_EQ(build.exitCode, 0) << build.err;
  const RunResult list = Run({"list", out_.string(), "--json"});
  EXPECT_NE(list.out.find("{\"version\": {\"file\": \"18.17.65535.0\", \"product\": \"18.17.65535.0\", "
                          "\"fileVersionText\": \"18.17.65535.0\", \"productVersionText\": \"18.17.65535.0\"}"),
            std::string::npos)
      << list.out;
  const std::vector<std::uint8_t> image = ReadBytes(out_);
  const PeHeaders h = ParsePe32(image, "out");
  EXPECT_EQ(h.checkSum, ComputePeChecksum(image, h.CheckSumOffset()));
  const std::string bytes(image.begin(), image.end());
  // "<m/>x" is the content of the resource behind the version data; it must survive the rewrite.
  EXPECT_NE(bytes.find("<m/>x"), std::string::npos) << "the resource behind the version is lost";

  // Second half: the packed image now serves as the release's main program, so build without
  // --version must read 18.17.65535.0 from it and say where the version came from.
  fs::create_directories(from_ / "bin");
  fs::copy_file(out_, from_ / "bin" / "Kalmtor.exe");
  fs::remove(out_);
  const RunResult read = Build();
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_NE(read.out.find("version 18.17.65535.0, the file version of bin\\Kalmtor.exe (no --version)\n"),
            std::string::npos)
      << read.out;
  EXPECT_NE(Run({"list", out_.string()}).out.find("version 18.17.65535.0 "), std::string::npos);
}

// Tests the tool's own version, a help for every command (by --help, -h and
// help COMMAND) that names its exit codes, and the overview naming them all.
TEST_F(PackCommandsTest, VersionAndHelpOfEveryCommand) {
  // rfind(prefix, 0) == 0 tests that the text starts with the prefix.
  const RunResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("quenta-pack 1.", 0), 0u) << version.out;
  const std::string overview = Run({"--help"}).out;
  // Each command must be listed in the overview with two blanks before and after it, and each of
  // its three help forms must exit 0 with a usage line and its exit codes.
  for (const std::string command : {"build", "plan", "list", "extract", "verify"}) {
    EXPECT_NE(overview.find("\n  " + command + "  "), std::string::npos) << command;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {command, "--help"}, {command, "--stub", "x", "-h"}, {"help", command}}) {
      const RunResult help = Run(args);
      EXPECT_EQ(help.exitCode, 0) << command;
      EXPECT_EQ(help.out.rfind("Usage: quenta-pack " + command, 0), 0u) << help.out;
      EXPECT_NE(help.out.find("Exit codes: 0"), std::string::npos) << command;
    }
  }
  // help for an unknown command is a usage error with exit code 2.
  EXPECT_EQ(Run({"help", "pack"}).exitCode, 2);
}

// Tests -q (nothing on either stream, though --version is missing) and -v
// (a line per entry) for build, extract and verify.
TEST_F(PackCommandsTest, QuietAndVerbose) {
  // The plain stub has no version resource and no --version is given, which build otherwise warns
  // about; -q must hide even that.
  MakeTypicalPayload();
  const RunResult quiet = Build({"-q"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  const RunResult verbose = Build({"--verbose"});
  // -v prints one line per entry in slot order, so Dokumente\März.txt comes right before
  // bin\Kalmtor.exe.
  EXPECT_NE(verbose.out.find("packing Dokumente\\M\xC3\xA4rz.txt (7 bytes)\npacking bin\\Kalmtor.exe (1048579 bytes)\n"),
            std::string::npos)
      << verbose.out;
  const RunResult extract = Run({"extract", "-v", out_.string(), (dir_ / "x").string()});
  EXPECT_NE(extract.out.find("extracting leer.dat (0 bytes)\n"), std::string::npos) << extract.out;
  const RunResult verify = Run({"verify", "-v", out_.string(), "--against", from_.string()});
  EXPECT_NE(verify.out.find("identical: vcredist_x86.exe\n"), std::string::npos) << verify.out;
  // -q on a successful verify also leaves both streams empty.
  const RunResult quietVerify = Run({"verify", "-q", out_.string(), "--against", from_.string()});
  EXPECT_EQ(quietVerify.exitCode, 0);
  EXPECT_EQ(quietVerify.out + quietVerify.err, "");
}

// Tests verify --json: identical as data with exit 0, a difference of each
// side as data with exit 1 and nothing on standard error; --exclude leaves
// out of the folder what build left out.
TEST_F(PackCommandsTest, VerifyReportsAsJsonAndHonoursExclude) {
  MakeTypicalPayload();
  // Thumbs.db lands in a subfolder, so only the leading * of the pattern can match it.
  WriteText(from_ / "Dokumente" / "Thumbs.db", "cache");
  ASSERT_EQ(Build({"--exclude", "*Thumbs.db"}).exitCode, 0);
  // Verify spells the pattern in lower case and in the equals form; it must still leave out the
  // file build left out.
  RunResult verify = Run({"verify", out_.string(), "--against", from_.string(), "--json", "--exclude=*thumbs.db"});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;
  // The exact JSON with Thumbs.db left out: the four packed files and their 1048593 bytes, no
  // differences.
  EXPECT_EQ(verify.out, "{\"verified\": true, \"count\": 4, \"total\": 1048593, \"differences\": []}\n");
  WriteText(from_ / "vcredist_x86.exe", "RUNTIME");
  // Without --exclude the folder's Thumbs.db now shows as onlyInFolder beside the changed file.
  verify = Run({"verify", out_.string(), "--against", from_.string(), "--json"});
  EXPECT_EQ(verify.exitCode, 1);
  // In JSON mode even a failed verify writes nothing to standard error.
  EXPECT_EQ(verify.err, "");
  EXPECT_NE(verify.out.find("\"verified\": false"), std::string::npos) << verify.out;
  EXPECT_NE(verify.out.find("{\"kind\": \"different\", \"name\": \"vcredist_x86.exe\", "
                            "\"text\": \"different: vcredist_x86.exe\"}"),
            std::string::npos)
      << verify.out;
  EXPECT_NE(verify.out.find("{\"kind\": \"onlyInFolder\", \"name\": \"Dokumente\\\\Thumbs.db\""), std::string::npos)
      << verify.out;
}

// Tests that build, verify and extract draw their progress in MiB on
// standard error while it is a terminal (here a pseudo-terminal).
TEST_F(PackCommandsTest, ProgressIsDrawnOnATerminal) {
  MakeTypicalPayload();
  // Opens a pseudo-terminal: grantpt and unlockpt must succeed before the slave side named by
  // ptsname can be opened.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  // Progress goes to the process's real standard error when that is a terminal, not to the
  // captured stream, so descriptor 2 is pointed at the terminal for the three runs and restored
  // afterwards.
  const int savedStderr = ::dup(STDERR_FILENO);
  ::dup2(terminal, STDERR_FILENO);
  const int built = Build().exitCode;
  const int verified = Run({"verify", out_.string(), "--against", from_.string()}).exitCode;
  const int extracted = Run({"extract", out_.string(), (dir_ / "x").string()}).exitCode;
  ::dup2(savedStderr, STDERR_FILENO);
  ::close(savedStderr);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  std::string drawn;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) drawn.append(buffer, static_cast<std::size_t>(n));
  ::close(terminal);
  ::close(master);
  // The sum is 0 only if all three runs succeeded.
  EXPECT_EQ(built + verified + extracted, 0);
  // The 1048593 bytes show as 1 of 1 MiB; each drawing starts with "\r" so it redraws over the
  // same line.
  for (const char* line : {"\rpacking: 100 % (1 of 1 MiB)", "\rverifying: 100 % (1 of 1 MiB)",
                           "\rextracting: 100 % (1 of 1 MiB)"})
    EXPECT_NE(drawn.find(line), std::string::npos) << drawn;
}

// Tests that an unpacked stub lists as an empty payload, as the Updater sees it.
// Tests that build and plan tell what the Updater will do with the payload:
// a CAD setup as the kind in the plan and in list --json, the setup named.
TEST_F(PackCommandsTest, PlanNamesTheKindOfUpdate) {
  // Only the setup's name is given; build, plan and list must all derive kind cad3 and the 32-bit
  // flag from it.
  WriteText(from_ / "SetupVireplan3_32Bit.exe", "setup");
  const RunResult build = Build();
  ASSERT_EQ(build.exitCode, 0) << build.err;
  EXPECT_NE(build.out.find("plan: cad3"), std::string::npos) << build.out;
  const RunResult plan = Run({"plan", out_.string(), "--json"});
  ASSERT_EQ(plan.exitCode, 0) << plan.err;
  EXPECT_NE(plan.out.find("{\"kind\": \"cad3\", \"catalogue\": false, \"cadSetup\": \"SetupVireplan3_32Bit.exe\", "
                          "\"cad32bit\": true"),
            std::string::npos)
      << plan.out;
  const RunResult list = Run({"list", out_.string(), "--json"});
  EXPECT_NE(list.out.find("\"kind\": \"cad3\"}"), std::string::npos) << list.out;
}

// Runs list on the stub file itself, which has no .payload section.
TEST_F(PackCommandsTest, UnpackedStubListsEmpty) {
  const RunResult list = Run({"list", stub_.string()});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("0 entries, 0 bytes"), std::string::npos) << list.out;
}

// Tests that the tools refuse a broken container with the Updater's reason, in UTF-8.
TEST_F(PackCommandsTest, BrokenContainerIsRefusedWithTheUpdatersReason) {
  WriteText(from_ / "a.txt", "abc");
  ASSERT_EQ(Build().exitCode, 0);
  std::vector<std::uint8_t> image = ReadBytes(out_);
  const PeHeaders headers = ParsePe32(image, "out");
  const PeSection* payload = headers.FindSection(".payload");
  // 301 entries is one more than the 300 that build accepts, as in the 301_files case.
  StubPut32(image, payload->pointerToRawData + PayloadContainer::kCountOffset, 301);
  WriteBytes(out_, image);
  const RunResult extract = Run({"extract", out_.string(), (dir_ / "x").string()});
  EXPECT_EQ(extract.exitCode, 1);
  // extract refuses before it creates the target folder.
  EXPECT_FALSE(fs::exists(dir_ / "x"));
  const RunResult list = Run({"list", out_.string()});
  EXPECT_EQ(list.exitCode, 1);
  // The literal is split after \xA4 because a hex escape would otherwise absorb the following "d"
  // as another hex digit.
  EXPECT_NE(list.err.find("Das Update-Paket ist besch\xC3\xA4" "digt"), std::string::npos) << list.err;
}

// Words that must (or must not) appear in a stream.
struct Words {
  // The constructors are implicit, so a PackRun field accepts one string, a braced list of
  // strings, or {}. Each word is copied into a std::string, so a temporary built with c_str() in
  // the table may end after construction.
  Words() = default;
  Words(const char* one) : list{one} {}
  Words(std::initializer_list<const char*> some) : list(some.begin(), some.end()) {}
  std::vector<std::string> list;
};

using Setup = std::function<void(const fs::path& dir, const fs::path& from, std::vector<std::string>& args)>;

// One run of `quenta-pack build` on the test folder (a stub, a payload folder
// holding ok.txt, an output folder), changed by `setUp`.
struct PackRun {
  // Also the test's name suffix and what PrintTo shows.
  const char* label;
  Setup setUp;
  Words onStderr;                          // each must appear on standard error
  // 1 for a refusal, 2 for a bad command line, 0 for a success, with or without warnings.
  int exitCode = 1;
  std::vector<std::string> absent = {"out/Packed.exe"};  // must not exist afterwards, below the test folder
  Words notOnStderr = {};                  // none may appear on standard error
};

// gtest prints a parameter through PrintTo, so failures show the case's label rather than its raw
// bytes.
void PrintTo(const PackRun& c, std::ostream* os) { *os << c.label; }

// The test folder's files as they stand: kind, size, time and the bytes of
// small files, so a refused run can be shown to have written nothing.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> files;
  // The default iterator does not descend into linked folders, so the link_to_folder case's loop
  // is listed once and not walked.
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir)) {
    // symlink_status records the link itself, not its target, so a dangling link or a FIFO is
    // still captured.
    std::string facts = std::to_string(static_cast<int>(e.symlink_status().type()));
    if (e.is_regular_file() && !e.is_symlink()) {
      facts += " " + std::to_string(e.file_size()) + " " +
               std::to_string(e.last_write_time().time_since_epoch().count());
      // Only files under 64 KiB add their bytes; large sparse files are compared by size and time
      // alone.
      if (e.file_size() < (1 << 16)) {
        const std::vector<std::uint8_t> bytes = ReadBytes(e.path());
        facts += " " + std::string(bytes.begin(), bytes.end());
      }
    }
    // Keyed by path relative to the test folder, so two snapshots compare entry by entry.
    files[e.path().lexically_relative(dir).string()] = facts;
  }
  return files;
}

// The same fixture, parameterized by one PackRun case.
class PackRunTest : public PackCommandsTest, public testing::WithParamInterface<PackRun> {};

// Tests every refusal and warning of build: the exit code, the words on
// standard error, and what must not exist afterwards; a refused run writes
// nothing at all, not even a temporary file.
TEST_P(PackRunTest, ExitsAndReports) {
  // "fine" makes ok.txt 4 bytes, the size the capacity and size-limit messages expect.
  WriteText(from_ / "ok.txt", "fine");
  // Same argument order as Build, so index 6 holds the output path that WithOutput and the link
  // case replace.
  std::vector<std::string> args = {"build", "--stub", stub_.string(), "--from", from_.string(), "-o", out_.string()};
  // The case may replace the stub, add or remove payload files, or change the arguments.
  GetParam().setUp(dir_, from_, args);
  // Taken after setUp, so only changes made by the run itself can show.
  const std::map<std::string, std::string> before = Snapshot(dir_);
  const RunResult r = Run(args);
  EXPECT_EQ(r.exitCode, GetParam().exitCode) << r.err;
  for (const std::string& word : GetParam().onStderr.list) EXPECT_NE(r.err.find(word), std::string::npos) << r.err;
  for (const std::string& word : GetParam().notOnStderr.list) EXPECT_EQ(r.err.find(word), std::string::npos) << r.err;
  for (const std::string& path : GetParam().absent) EXPECT_FALSE(fs::exists(dir_ / path)) << path;
  // A refused run must leave every file exactly as it was; a successful one must at least have
  // written the output.
  if (r.exitCode != 0) {
    EXPECT_EQ(Snapshot(dir_), before) << "a refused run changed the test folder";
  } else {
    EXPECT_TRUE(fs::exists(out_));
  }
}

// Replaces the fixture's stub with one generated from the given options.
auto WithStub(StubOptions options) {
  return [options](const fs::path& dir, const fs::path&, std::vector<std::string>&) {
    WriteBytes(dir / "Updater.exe", MakeStubImage(options));
  };
}

// Creates the file empty, then sets its size, so even a 2 GiB file costs no disk space.
auto WithFile(std::string name, std::uint64_t size = 1) {
  return [name, size](const fs::path&, const fs::path& from, std::vector<std::string>&) {
    WriteText(from / name, "");
    fs::resize_file(from / name, size);  // sparse: no disk space for large sizes
  };
}

// Appends options after -o's value.
auto WithArgs(std::vector<std::string> extra) {
  return [extra](const fs::path&, const fs::path&, std::vector<std::string>& args) {
    args.insert(args.end(), extra.begin(), extra.end());
  };
}

// Adds b.txt so the folder holds two files, and writes the order list outside the payload folder
// so it is not packed itself.
auto WithOrder(std::string lines) {
  return [lines](const fs::path& dir, const fs::path& from, std::vector<std::string>& args) {
    WriteText(from / "b.txt", "");
    WriteText(dir / "order.txt", lines);
    args.push_back("--order");
    args.push_back((dir / "order.txt").string());
  };
}

// Replaces the -o value with a path below the test folder.
auto WithOutput(std::string relative) {
  return [relative](const fs::path& dir, const fs::path&, std::vector<std::string>& args) {
    args.at(6) = (dir / relative).string();
  };
}

// Each file gets the one byte "x".
auto WithFiles(std::vector<std::string> names) {
  return [names](const fs::path&, const fs::path& from, std::vector<std::string>&) {
    for (const std::string& name : names) WriteText(from / name, "x");
  };
}

// A release as docs/release.md describes it: a stub with a version resource,
// the two programs and the runtime package (below the folder `below`), and
// --version unless left out.
auto AsRelease(bool withVersion = true, std::string below = "") {
  // The programs hold only "MZ", two bytes that are no readable program, which the no-version
  // cases rely on.
  return [withVersion, below](const fs::path& dir, const fs::path& from, std::vector<std::string>& args) {
    WriteBytes(dir / "Updater.exe", MakeVersionedStubImage());
    for (const char* name : {"bin/Kalmtor.exe", "bin/Ostrel.exe", "vcredist_x86.exe"})
      WriteText(from / (below + name), "MZ");
    // The version is passed as two separate arguments.
    if (withVersion) args.insert(args.end(), {"--version", "18.17.2.5"});
  };
}

// Runs the steps in order on the same folder and arguments; a later step overrides an earlier one,
// as WithStub({}) after AsRelease swaps the versioned stub for one without version data.
Setup Then(std::vector<Setup> steps) {
  return [steps](const fs::path& dir, const fs::path& from, std::vector<std::string>& args) {
    for (const Setup& step : steps) step(dir, from, args);
  };
}

// Leaves the payload folder empty unless a later step adds files.
const auto kWithoutOk = [](const fs::path&, const fs::path& from, std::vector<std::string>&) {
  fs::remove(from / "ok.txt");
};

// The junk a release folder picks up on the way.
const std::vector<std::string> kJunk = {"Daten/Thumbs.db", ".DS_Store", ".git/config", ".git/HEAD",
                                        "Daten/desktop.ini"};

// Every bad name of the folder in one run, sorted by bytes, each with its rule or character.
constexpr const char* kEveryBadName =
    " cannot be packed:\n"
    "  \"CON.txt\": \"CON.txt\" is the name of the Windows device CON, with any extension or none (the Updater "
    "would refuse this name)\n"
    "  \"Hilfe\\nul .txt\": \"nul .txt\" is the name of the Windows device NUL, with any extension or none (the "
    "Updater would refuse this name)\n"
    "  \"a:b\": the character \":\" is not allowed in Windows names (the Updater would refuse this name)\n"
    "  \"aux\": \"aux\" is the name of the Windows device AUX, with any extension or none (the Updater would "
    "refuse this name)\n"
    "  \"space \": \"space \" ends in a blank, which Windows drops (the Updater would refuse this name)\n"
    "  \"trailing.\": \"trailing.\" ends in a dot, which Windows drops (the Updater would refuse this name)\n"
    "  \"\xCE\xA9mega.txt\": the name cannot be written in code page 1252: the character \"\xCE\xA9\" (U+03A9) "
    "has no code page 1252 form\n";

// Each case names its label, its setup, the words standard error must show, and, where they differ
// from the defaults, the exit code, the paths that must stay absent and the words that must not
// appear. Usage errors exit 2, refusals 1, warnings 0. The generic lambdas take (test folder,
// payload folder, arguments). In total_over_the_limit, 0x80000000 = 2147483648 bytes, and
// 2147483647 must not be printed. In files_just_past_the_image_limit, huge.bin sorts before
// ok.txt, so ok.txt's 4 bytes bring the total one past the limit and ok.txt is the file named. In
// name_of_100_bytes, "d/" plus 98 letters is 100 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PackRunTest,
    testing::Values(
        PackRun{"missing_stub", [](auto& dir, auto&, auto&) { fs::remove(dir / "Updater.exe"); },
                    "does not exist"},
        PackRun{"text_stub", [](auto& dir, auto&, auto&) { WriteText(dir / "Updater.exe", "#!/bin/sh\n"); },
                    "is not a 32-bit Windows program"},
        PackRun{"pe32plus_stub", WithStub({.magic = 0x20B}), "not PE32"},
        PackRun{"amd64_stub", WithStub({.machine = 0x8664}), "not i386"},
        PackRun{"stub_without_room", WithStub({.sectionCount = 17}), "no room"},
        PackRun{"stub_header_slack_in_use", WithStub({.headerSlackUsed = true}), "no room"},
        PackRun{"stub_already_packed", WithStub({.lastSectionName = ".payload"}), "already has a .payload"},
        PackRun{"signed_stub", WithStub({.signedImage = true}), "is signed"},
        PackRun{"missing_folder", [](auto&, auto& from, auto&) { fs::remove_all(from); }, "is not a folder"},
        PackRun{"301_files",
                    [](auto&, auto& from, auto&) {
                      // 300 new files plus ok.txt make 301, one over the limit.
                      for (int i = 0; i < 300; ++i) WriteText(from / ("f" + std::to_string(i)), "");
                    },
                    "at most 300"},
        // Refused by default: what certainly breaks an installation, its cause on the first line.
        PackRun{"release_one_level_too_high", Then({kWithoutOk, AsRelease(true, "files/")}),
                {"quenta-pack: packed one level too high: every entry lies below \"files\\\", which holds "
                 "bin\\Kalmtor.exe; pack the folder \"",
                 "/files\" instead.\n  The Updater would write everything below"},
                1, {"out/Packed.exe"}, "warning"},
        // Packed too high in every shape: a folder below the top holds the programs, the top has neither.
        PackRun{"two_release_folders", Then({kWithoutOk, AsRelease(true, "18.17.2.4/"), AsRelease(false, "18.17.2.5/")}),
                {"quenta-pack: packed too high: \"18.17.2.4\\\" (bin\\Kalmtor.exe) and \"18.17.2.5\\\" "
                 "(bin\\Kalmtor.exe) hold the programs of a release, but the top of the folder has neither",
                 "/18.17.2.5\", instead.\n"},
                1, {"out/Packed.exe"}, "warning"},
        PackRun{"release_folder_beside_a_stray_file", AsRelease(true, "files/"),
                "quenta-pack: packed too high: \"files\\\" (bin\\Kalmtor.exe) holds the programs of a release",
                1, {"out/Packed.exe"}, "warning"},
        PackRun{"second_program_only", WithFiles({"alt/bin/Ostrel.exe"}),
                "packed too high: \"alt\\\" (bin\\Ostrel.exe) holds", 1, {"out/Packed.exe"}},
        PackRun{"release_two_levels_down", WithFiles({"Releases/18.17.2.5/bin/Kalmtor.exe", "Releases/x.txt"}),
                "packed too high: \"Releases\\18.17.2.5\\\" (bin\\Kalmtor.exe) holds", 1, {"out/Packed.exe"}},
        PackRun{"copy_below_a_release_with_its_programs",
                Then({AsRelease(), WithFiles({"Sicherung/bin/Kalmtor.exe"})}),
                "warning: \"Sicherung\\bin\\Kalmtor.exe\" holds \"KALMTOR.EXE\"", 0, {}, "packed too high"},
        // Without --version the version comes from the release's main program, or the build is refused.
        PackRun{"no_version_and_no_main_program",
                [](auto& dir, auto&, auto&) { WriteBytes(dir / "Updater.exe", MakeVersionedStubImage()); },
                "quenta-pack: no --version, and the release has no bin\\Kalmtor.exe to read it from: give --version"},
        PackRun{"no_version_and_a_main_program_that_is_no_program", AsRelease(false),
                {"quenta-pack: no --version, and the version of bin\\Kalmtor.exe cannot be read (",
                 "give --version"}},
        PackRun{"no_version_and_a_main_program_without_version",
                Then({AsRelease(false),
                      [](auto&, auto& from, auto&) { WriteBytes(from / "bin" / "Kalmtor.exe", MakeStubImage()); }}),
                "quenta-pack: no --version, and the release's \"bin\\Kalmtor.exe\" has no version resource: give "
                "--version"},
        PackRun{"main_program_name_as_a_folder", WithFiles({"bin/Kalmtor.exe/inner.dll"}),
                {"quenta-pack: cannot pack \"", "\"bin\\Kalmtor.exe\\inner.dll\": the folder \"Kalmtor.exe\" is named "
                 "like a program"}},
        PackRun{"console_device", Then({AsRelease(), WithFiles({"Daten/CONOUT$"})}),
                "\"CONOUT$\" is the name of the Windows device CONOUT$"},
        PackRun{"short_name_of_the_main_program", Then({AsRelease(), WithFiles({"bin/KALMTO~1.EXE"})}),
                "\"KALMTO~1.EXE\" has the form of a short name"},
        PackRun{"name_of_100_bytes", WithFile("d/" + std::string(98, 'n')), "at most 99 fit"},
        PackRun{"name_outside_cp1252", WithFile("\xC4\x80.txt"), "code page 1252"},
        PackRun{"name_not_utf8", WithFile("\xE4.txt"), "code page 1252"},
        PackRun{"backslash_in_name", WithFile("a\\b"), "backslash inside"},
        PackRun{"colon_in_name", WithFile("a:b"), "would refuse"},
        PackRun{"pipe_in_name", WithFile("a|b"), "would refuse"},
        PackRun{"control_character_in_name", WithFile("a\tb"), "would refuse"},
        PackRun{"device_name", WithFile("Hilfe/NUL.txt"), "\"Hilfe\\NUL.txt\": \"NUL.txt\" is the name of the Windows device NUL"},
        PackRun{"trailing_dot", WithFile("liesmich.txt."), "\"liesmich.txt.\" ends in a dot, which Windows drops"},
        PackRun{"folder_with_trailing_blank", WithFile("Hilfe /a.txt"), "\"Hilfe \\a.txt\": \"Hilfe \" ends in a blank"},
        PackRun{"names_differing_in_case", WithFile("OK.TXT"), "differ only in letter case"},
        PackRun{"umlauts_differing_in_case",
                    [](auto&, auto& from, auto&) {
                      // Two different byte strings on disk that the packer must find equal apart
                      // from letter case.
                      WriteText(from / "\xC3\xA4", "");
                      WriteText(from / "\xC3\x84", "");
                    },
                    "differ only in letter case"},
        PackRun{"file_and_folder_differing_in_case",
                    [](auto&, auto& from, auto&) {
                      // A file "bin" and a folder "BIN" are equal apart from case, so BIN\x would
                      // need a folder where a file already lies.
                      WriteText(from / "bin", "");
                      WriteText(from / "BIN" / "x", "");
                    },
                    "needs a folder"},
        PackRun{"fifo",
                    [](auto&, auto& from, auto&) { ASSERT_EQ(::mkfifo((from / "pipe").c_str(), 0600), 0); },
                    "not a regular file"},
        PackRun{"dangling_link",
                    [](auto&, auto& from, auto&) { fs::create_symlink(from / "nowhere", from / "link"); },
                    "not a regular file"},
        PackRun{"link_to_folder",
                    [](auto& dir, auto& from, auto&) { fs::create_directory_symlink(dir, from / "loop"); },
                    "links to folders"},
        // One size limit in every message, naming the file that passes it.
        PackRun{"total_over_the_limit", WithFile("huge.bin", 0x80000000ull),
                {"quenta-pack: \"huge.bin\" (2147483648 bytes) brings the files to 2147483648 bytes; a 32-bit Updater "
                 "maps reliably only up to 1073741824 bytes (1 GiB)",
                 "may be at most "},
                1, {"out/Packed.exe"}, "2147483647"},
        PackRun{"total_over_capacity", WithArgs({"--capacity", "3"}),
                "quenta-pack: \"ok.txt\" (4 bytes) brings the files to 4 bytes, more than --capacity 3\n"},
        PackRun{"capacity_over_2GiB", WithArgs({"--capacity", "2147483648"}),
                {"quenta-pack: --capacity 2147483648 is too large; a 32-bit Updater maps reliably",
                 ("may be at most " + std::to_string(kLargestFittingTotal) + " bytes").c_str()}},
        // The test stub's payload section begins at 0x3000: 0x40000000 - 0x3000 - 51220 bytes fit.
        PackRun{"files_just_past_the_image_limit", WithFile("huge.bin", kLargestFittingTotal + 1 - 4),
                    {("quenta-pack: \"ok.txt\" (4 bytes) brings the files to " +
                      std::to_string(kLargestFittingTotal + 1) + " bytes;").c_str(),
                     "maps reliably only up to 1073741824"}},
        PackRun{"capacity_just_past_the_image_limit",
                    WithArgs({"--capacity", std::to_string(kLargestFittingTotal + 1)}),
                    {"(1 GiB)", ("may be at most " + std::to_string(kLargestFittingTotal) + " bytes").c_str()}},
        PackRun{"version_of_three_parts", WithArgs({"--version", "1.2.3"}), "needs four numbers", 2},
        PackRun{"version_part_over_65535", WithArgs({"--version", "1.2.3.65536"}), "not \"1.2.3.65536\"", 2},
        PackRun{"version_with_a_sign", WithArgs({"--version", "1.+2.3.4"}), "needs four numbers", 2},
        PackRun{"version_with_trailing_text", WithArgs({"--version", "1.2.3.4 beta"}), "needs four numbers", 2},
        PackRun{"version_for_a_stub_without_version_resource", WithArgs({"--version", "1.2.3.4"}),
                    "has no version resource"},
        // Found by fuzzing: a resource section longer than the file was written past its end.
        PackRun{"version_for_a_resource_section_past_the_end_of_the_file",
                    [](auto& dir, auto&, auto& args) {
                      // A versioned stub whose resource section runs past the end of the file;
                      // writing the version must be refused.
                      WriteBytes(dir / "Updater.exe", MakeVersionedStubImage(0x400));
                      args.insert(args.end(), {"--version", "1.2.3.4"});
                    },
                    "lies partly outside the file"},
        PackRun{"capacity_not_a_number", WithArgs({"--capacity", "1e6"}), "needs a number", 2},
        PackRun{"order_missing_a_file", WithOrder("ok.txt\n"), "\"b.txt\" is not listed"},
        PackRun{"order_naming_a_missing_file", WithOrder("ok.txt\nb.txt\nc.txt\n"), "not a file of the folder"},
        PackRun{"order_listing_twice", WithOrder("ok.txt\nb.txt\nok.txt\n"), "listed twice"},
        PackRun{"missing_order_list",
                    [](auto& dir, auto&, auto& args) {
                      // The order list's path names no file.
                      args.push_back("--order");
                      args.push_back((dir / "none.txt").string());
                    },
                    "cannot read the order list"},
        PackRun{"output_is_a_folder",
                    [](auto&, auto&, auto& args) { args.back() = fs::path(args.back()).parent_path().string(); },
                    "is a folder: name the file to write"},
        PackRun{"missing_output_option", [](auto&, auto&, auto& args) { args.resize(args.size() - 2); },
                    "missing -o", 2},
        // What a new user tried: every refusal writes nothing.
        PackRun{"empty_folder", kWithoutOk, "holds no files to pack"},
        PackRun{"everything_excluded", WithArgs({"--exclude", "*"}), {"holds no files to pack", "(--exclude left out 1)"}},
        PackRun{"every_bad_name_sorted",
                WithFiles({"trailing.", "space ", "aux", "CON.txt", "a:b", "\xCE\xA9mega.txt", "Hilfe/nul .txt"}),
                {"quenta-pack: 7 names in \"", kEveryBadName}},
        PackRun{"output_is_the_stub", WithOutput("Updater.exe"), "is the stub itself: packing would overwrite it"},
        PackRun{"output_replaces_a_file_of_the_folder", WithOutput("payload/ok.txt"), "lies inside the --from folder"},
        PackRun{"output_below_the_folder_through_a_link",
                [](auto& dir, auto& from, auto& args) {
                  // dir/link points at the payload folder, so dir/link/sub/x.exe resolves inside
                  // it; the check must follow the link, and the file must not be created there.
                  fs::create_directories(from / "sub");
                  fs::create_directory_symlink(from, dir / "link");
                  args.at(6) = (dir / "link" / "sub" / "x.exe").string();
                },
                "lies inside the --from folder", 1, {"payload/sub/x.exe"}},
        PackRun{"missing_output_folder", WithOutput("none/x.exe"), {"the output folder \"", "none\" does not exist"}, 1,
                {"none"}},
        PackRun{"order_list_not_utf8", WithOrder("ok.txt\nb.txt\n\xE4.txt\n"),
                "line 3: \"\\xE4.txt\" byte 0xE4 is not UTF-8: the order list is read as UTF-8"},
        PackRun{"order_list_in_utf16", WithOrder("\xFF\xFEo"), "is UTF-16"},
        PackRun{"equals_form_of_a_value", WithArgs({"--capacity=3"}), "more than --capacity 3"},
        PackRun{"equals_form_of_the_version", WithArgs({"--version=1.2.3"}), "not \"1.2.3\"", 2},
        PackRun{"value_given_to_a_flag", WithArgs({"--strict=yes"}), "--strict takes no value", 2},
        PackRun{"unknown_option", WithArgs({"--json"}), "unknown option --json\n(see quenta-pack build --help)", 2},
        PackRun{"quiet_and_verbose", WithArgs({"-q", "-v"}), "exclude each other", 2},
        // Warnings: a line each on standard error; --strict refuses.
        PackRun{"release_without_warnings", AsRelease(), {}, 0, {}, "warning"},
        PackRun{"stub_without_version", Then({AsRelease(false), WithStub({})}),
                "quenta-pack: warning: no --version, and the stub has no version resource", 0, {}},
        PackRun{"full_update_without_the_programs", [](auto&, auto&, auto&) {},
                {"warning: a full update without bin\\Kalmtor.exe", "warning: a full update without bin\\Ostrel.exe",
                 "warning: a full update without vcredist_x86.exe"},
                0, {}},
        PackRun{"bin_folder_one_level_too_high",
                Then({kWithoutOk, WithFiles({"files/bin/a.dll"})}),
                "warning: every entry lies below \"files\\\", which holds bin\\: packed one level too high?", 0,
                {}},
        PackRun{"program_name_outside_bin", Then({AsRelease(), WithFiles({"Sicherung/Ostrel.exe.alt"})}),
                "warning: \"Sicherung\\Ostrel.exe.alt\" holds \"OSTREL.EXE\": the Updater would stage it and rename "
                "it over bin\\OSTREL.EXE\n",
                0, {}},
        PackRun{"files_no_release_ships", Then({AsRelease(), WithFiles(kJunk)}),
                {"warning: \"Daten\\Thumbs.db\": the thumbnail cache of Windows' Explorer",
                 "warning: \"Daten\\desktop.ini\": the folder settings of Windows' Explorer",
                 "warning: \".DS_Store\": the folder settings of the macOS Finder",
                 "warning: \".git\\\" (2 files): a version-control folder"},
                0, {}},
        PackRun{"exclude_leaves_them_out",
                Then({AsRelease(), WithFiles(kJunk),
                      WithArgs({"--exclude", "*thumbs.DB", "--exclude=.git", "--exclude", "*.DS_Store", "--exclude",
                                "Daten/desktop.ini"})}),
                {}, 0, {}, "warning"},
        PackRun{"strict_makes_a_warning_fatal", Then({AsRelease(false), WithStub({}), WithArgs({"--strict"})}),
                {"warning: no --version", "quenta-pack: 1 warning, and --strict makes them fatal"}},
        PackRun{"strict_shows_warnings_even_when_quiet", Then({AsRelease(false), WithStub({}), WithArgs({"--strict", "-q"})}),
                {"warning: no --version", "--strict makes them fatal"}},
        PackRun{"quiet_hides_warnings", Then({AsRelease(false), WithStub({}), WithArgs({"-q"})}), {}, 0, {}, "warning"}),
    [](const testing::TestParamInfo<PackRun>& info) { return std::string(info.param.label); });

}  // namespace
