#pragma once
// Our binary patch: the new file as a series of steps over a base (the old
// file; a patch of base size 0 reads no file and carries a new file
// compressed). Each step adds a run of bytes to the base's bytes (mostly
// zero where only addresses moved), then inserts a run of new bytes, then
// moves within the base. Little-endian:
//   +0   4  magic "QPT" and the version digit, '5' here; the Updater
//            refuses a digit it does not know before it changes anything
//   +4   4  base size       the old file's size
//   +8   4  base CRC32C     of the whole old file
//   +12  4  result CRC32C
//   +16     result size     the new file's size, a varint
//           step count      a varint
//           one descriptor for each of the kStreamCount streams, a varint:
//            the stream's length in the patch times four plus its coding:
//            kStored, kDeflated (raw deflate), kRangeCoded (RangeCoder.h's
//            byte model; for the add literals its add model, see below) or,
//            for the five streams of varints, kRangeCodedNumbers (its
//            number model), for the insert bytes kRangeCodedRepeats (the
//            insert model of InsertModel.h: literals and repeats of the
//            result written before them);
//            then the streams back to back; the patch ends with the last.
// The streams, each read from its start as the steps go:
//   add counts     a varint for each step: bytes taken from the base
//   insert counts  a varint for each step: bytes taken from the insert bytes
//   moves          a zigzag varint for each step: the base position's move
//   zero runs      over the add bytes of all steps in turn, runs of zeros
//   literal runs   and of literals, a varint each, taken in pairs (a zero run,
//                  then a literal run), never both 0: that many add bytes of
//                  0, then that many from the add literals
//   add literals   the add bytes that are not left to the zero runs; range
//                  coded, every add byte instead (the add model, which codes
//                  runs of zeros as their lengths and reads the base bytes
//                  around the changes), and the two streams of runs are
//                  empty
//   insert bytes   the new bytes no base byte gives
// A step takes `add count` bytes at the base position, adds as many add
// bytes (modulo 256), writes the sums and advances the position with them;
// writes `insert count` insert bytes; then moves the position, which never
// leaves 0..base size. There are at most result size + 1 steps. Varints are
// LEB128 of at most 5 bytes and 32 bits, so a move spans less than 2 GiB and
// a stream is shorter than 1 GiB: a base of 2 GiB and more, or a new file of
// 1 GiB and more, has no patch.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace patch_format {

constexpr std::uint8_t kMagic[3] = {'Q', 'P', 'T'};
constexpr std::uint8_t kVersion = '5';
constexpr std::size_t kFixedHeaderSize = 16;  // before the varints
constexpr std::uint64_t kMaxFileSize = 0x3FFFFFFFu;  // a stream's length times four fits 32 bits
constexpr std::uint64_t kMaxBaseSize = 0x7FFFFFFFu;

enum Coding : std::uint32_t {
  kStored = 0,
  kDeflated = 1,
  kRangeCoded = 2,
  kRangeCodedNumbers = 3,  // the streams of varints
  kRangeCodedRepeats = 3,  // the insert bytes
};

// The streams of varints, which may also be coded as numbers.
constexpr bool HoldsNumbers(int stream) { return stream <= 4; }

enum Stream { kAddCounts, kInsertCounts, kMoves, kZeroRuns, kLiteralRuns, kAddLiterals, kInsertBytes, kStreamCount };

struct StreamRange {
  std::uint64_t offset = 0;  // in the patch
  std::uint64_t length = 0;
  Coding coding = kStored;
};

struct Header {
  std::uint8_t version = kVersion;
  std::uint32_t baseSize = 0;
  std::uint32_t baseCrc = 0;
  std::uint32_t resultSize = 0;
  std::uint32_t resultCrc = 0;
  std::uint32_t stepCount = 0;
  StreamRange streams[kStreamCount];
};

inline std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline void PutVarint(std::vector<std::uint8_t>& out, std::uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// A stored stream of numbers: their varints back to back.
inline std::vector<std::uint8_t> Varints(const std::vector<std::uint32_t>& values) {
  std::vector<std::uint8_t> out;
  for (const std::uint32_t v : values) PutVarint(out, v);
  return out;
}

inline std::uint32_t Zigzag(std::int64_t v) {
  return static_cast<std::uint32_t>(v < 0 ? ((~static_cast<std::uint64_t>(v)) << 1) | 1 : static_cast<std::uint64_t>(v) << 1);
}

inline std::int64_t Unzigzag(std::uint32_t v) {
  return (v & 1) ? -static_cast<std::int64_t>(v >> 1) - 1 : static_cast<std::int64_t>(v >> 1);
}

// Reads a varint from [*at, end); false when it is cut short or does not fit
// 32 bits.
inline bool ReadVarint(const std::uint8_t*& at, const std::uint8_t* end, std::uint32_t& value) {
  std::uint64_t v = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (at == end) return false;
    const std::uint8_t b = *at++;
    v |= std::uint64_t{b & 0x7Fu} << shift;
    if (!(b & 0x80)) {
      if (v > 0xFFFFFFFFu) return false;
      value = static_cast<std::uint32_t>(v);
      return true;
    }
  }
  return false;
}

enum class HeaderCheck { Sound, NotAPatch, UnknownVersion };

// Reads the header of `patch` and places its streams; NotAPatch when the
// magic is missing or the streams do not end where the patch ends.
HeaderCheck ReadHeader(const std::uint8_t* patch, std::size_t size, Header& out);

// The header and stream descriptors for `header` (stream offsets ignored):
// what precedes the streams.
std::vector<std::uint8_t> WriteHeader(const Header& header);

}  // namespace patch_format
