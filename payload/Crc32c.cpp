#include "payload/Crc32c.h"

#include <array>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <nmmintrin.h>
#define QUENTA_CRC32C_INSTRUCTION 1
#endif

namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;

using ByteTable = std::array<std::uint32_t, 256>;

// Slicing by eight: table k holds what a byte followed by k zero bytes does
// to the register.
constexpr std::array<ByteTable, 8> MakeSlicingTables() {
  std::array<ByteTable, 8> t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    std::uint32_t c = b;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (kPolynomial & (0u - (c & 1u)));
    t[0][b] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
  return t;
}

constexpr std::array<ByteTable, 8> kSlicing = MakeSlicingTables();

std::uint32_t Load32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

// The register's update, without the inversions before and after.
std::uint32_t UpdateByTable(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  const std::array<ByteTable, 8>& t = kSlicing;
  for (; n >= 8; p += 8, n -= 8) {
    const std::uint32_t lo = Load32(p) ^ c, hi = Load32(p + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n != 0; ++p, --n) c = (c >> 8) ^ t[0][(c ^ *p) & 0xFF];
  return c;
}

// The register is linear in its start value: past n more bytes it is what
// those bytes give from 0, exclusive-or the start value moved past n zero
// bytes. A linear map of the register, as the images of its 32 bits.
using Columns = std::array<std::uint32_t, 32>;

constexpr std::uint32_t Apply(const Columns& map, std::uint32_t x) {
  std::uint32_t y = 0;
  for (int i = 0; i < 32; ++i)
    if ((x >> i) & 1u) y ^= map[i];
  return y;
}

constexpr Columns After(const Columns& second, const Columns& first) {
  Columns both{};
  for (int i = 0; i < 32; ++i) both[i] = Apply(second, first[i]);
  return both;
}

// The register moved past `n` zero bytes: the one-byte map raised to n.
constexpr Columns PastZeroBytes(std::size_t n) {
  Columns power{};
  for (int i = 0; i < 32; ++i) power[i] = ((1u << i) >> 8) ^ kSlicing[0][(1u << i) & 0xFF];
  Columns result{};
  for (int i = 0; i < 32; ++i) result[i] = 1u << i;
  for (; n != 0; n >>= 1, power = After(power, power))
    if (n & 1u) result = After(power, result);
  return result;
}

#ifdef QUENTA_CRC32C_INSTRUCTION

// The instruction takes three cycles but can start every cycle, so three
// streams of this many bytes run side by side and are joined afterwards.
constexpr std::size_t kStreamBytes = 4096;

// What kStreamBytes zero bytes do to the register, as four byte tables.
// The register is linear in its start value, so a stream's result moves past
// the next stream by this map and the two join by exclusive or.
constexpr std::array<ByteTable, 4> MakeShiftTables() {
  const Columns map = PastZeroBytes(kStreamBytes);
  std::array<ByteTable, 4> s{};
  for (int k = 0; k < 4; ++k)
    for (std::uint32_t b = 0; b < 256; ++b) s[k][b] = Apply(map, b << (8 * k));
  return s;
}

constexpr std::array<ByteTable, 4> kShift = MakeShiftTables();

std::uint32_t PastOneStream(std::uint32_t c) {
  return kShift[0][c & 0xFF] ^ kShift[1][(c >> 8) & 0xFF] ^ kShift[2][(c >> 16) & 0xFF] ^ kShift[3][c >> 24];
}

#if defined(__x86_64__)
using Word = std::uint64_t;
__attribute__((target("sse4.2"))) inline std::uint32_t Step(std::uint32_t c, Word w) {
  return static_cast<std::uint32_t>(_mm_crc32_u64(c, w));
}
#else
using Word = std::uint32_t;
__attribute__((target("sse4.2"))) inline std::uint32_t Step(std::uint32_t c, Word w) { return _mm_crc32_u32(c, w); }
#endif

inline Word LoadWord(const std::uint8_t* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);  // x86 is little-endian, as the checksum's byte order
  return w;
}

// Only this function holds SSE4.2 instructions; it runs only after cpuid has
// reported them, so the program still starts on older processors.
__attribute__((target("sse4.2"))) std::uint32_t UpdateByInstruction(std::uint32_t c, const std::uint8_t* p,
                                                                     std::size_t n) {
  for (; n >= 3 * kStreamBytes; p += 3 * kStreamBytes, n -= 3 * kStreamBytes) {
    std::uint32_t a = c, b = 0, d = 0;
    for (std::size_t i = 0; i < kStreamBytes; i += sizeof(Word)) {
      a = Step(a, LoadWord(p + i));
      b = Step(b, LoadWord(p + kStreamBytes + i));
      d = Step(d, LoadWord(p + 2 * kStreamBytes + i));
    }
    c = PastOneStream(PastOneStream(a) ^ b) ^ d;
  }
  for (; n >= sizeof(Word); p += sizeof(Word), n -= sizeof(Word)) c = Step(c, LoadWord(p));
  for (; n != 0; ++p, --n) c = _mm_crc32_u8(c, *p);
  return c;
}

#endif  // QUENTA_CRC32C_INSTRUCTION

}  // namespace

std::uint32_t Crc32cByTable(const void* data, std::size_t size, std::uint32_t crc) {
  return ~UpdateByTable(~crc, static_cast<const std::uint8_t*>(data), size);
}

#ifdef QUENTA_CRC32C_INSTRUCTION

bool HasCrc32cInstruction() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_SSE4_2) != 0;
}

std::uint32_t Crc32cByInstruction(const void* data, std::size_t size, std::uint32_t crc) {
  return ~UpdateByInstruction(~crc, static_cast<const std::uint8_t*>(data), size);
}

#else

bool HasCrc32cInstruction() { return false; }

std::uint32_t Crc32cByInstruction(const void* data, std::size_t size, std::uint32_t crc) {
  return Crc32cByTable(data, size, crc);
}

#endif

std::uint32_t JoinCrc32c(std::uint32_t first, std::uint32_t second, std::size_t secondSize) {
  return Apply(PastZeroBytes(secondSize), first) ^ second;
}

Crc32cShift::Crc32cShift(std::size_t bytes) {
  const Columns past = PastZeroBytes(bytes);
  for (int k = 0; k < 4; ++k)
    for (std::uint32_t b = 0; b < 256; ++b) tables_[k][b] = Apply(past, b << (8 * k));
}

std::uint32_t Crc32c(const void* data, std::size_t size, std::uint32_t crc) {
  // Asked once: in a virtual machine cpuid traps to the host, which costs
  // more than the checksum of a small piece.
  static const bool instruction = HasCrc32cInstruction();
  return instruction ? Crc32cByInstruction(data, size, crc) : Crc32cByTable(data, size, crc);
}
