#pragma once
// Synthetic PE32 images for packer tests: small, and shaped to provoke each
// refusal without a cross compiler.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct StubOptions {
  std::uint16_t machine = 0x14C;
  std::uint16_t magic = 0x10B;
  int sectionCount = 2;
  bool signedImage = false;
  bool headerSlackUsed = false;  // non-zero bytes right after the section table
  std::string lastSectionName = ".data";
};

constexpr std::size_t kStubOptionalHeader = 0x58;
constexpr std::size_t kStubSectionTable = kStubOptionalHeader + 224;

inline void StubPut16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StubPut32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t StubGet32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// Headers of 0x400 bytes, then `sectionCount` sections of 0x200 file bytes
// each at 0x1000 steps in memory; file alignment 0x200, section alignment
// 0x1000. The file size (0x400 + n * 0x200 + 0x37) is not page aligned.
inline std::vector<std::uint8_t> MakeStubImage(const StubOptions& o = {}) {
  const std::uint32_t n = static_cast<std::uint32_t>(o.sectionCount);
  std::vector<std::uint8_t> b(0x400 + 0x200 * n + 0x37, 0);
  b[0] = 'M';
  b[1] = 'Z';
  StubPut32(b, 0x3C, 0x40);
  std::memcpy(&b[0x40], "PE\0\0", 4);
  StubPut16(b, 0x44, o.machine);
  StubPut16(b, 0x46, static_cast<std::uint16_t>(n));
  StubPut16(b, 0x54, 224);  // SizeOfOptionalHeader
  StubPut16(b, 0x56, 0x0102);
  const std::size_t opt = kStubOptionalHeader;
  StubPut16(b, opt, o.magic);
  StubPut32(b, opt + 8, 0x200 * n);  // SizeOfInitializedData
  StubPut32(b, opt + 28, 0x400000);  // ImageBase
  StubPut32(b, opt + 32, 0x1000);    // SectionAlignment
  StubPut32(b, opt + 36, 0x200);     // FileAlignment
  StubPut32(b, opt + 56, 0x1000 * (n + 1));
  StubPut32(b, opt + 60, 0x400);  // SizeOfHeaders
  StubPut32(b, opt + 64, 0x12345678);  // a stale checksum the packer must replace
  StubPut16(b, opt + 68, 2);           // GUI subsystem
  StubPut32(b, opt + 92, 16);
  if (o.signedImage) {
    StubPut32(b, opt + 96 + 8 * 4, static_cast<std::uint32_t>(b.size()));
    StubPut32(b, opt + 96 + 8 * 4 + 4, 0x20);
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t at = kStubSectionTable + 40 * i;
    const std::string name = i + 1 == n ? o.lastSectionName : ".s" + std::to_string(i);
    std::memcpy(&b[at], name.data(), std::min<std::size_t>(name.size(), 8));
    StubPut32(b, at + 8, 0x100);
    StubPut32(b, at + 12, 0x1000 * (i + 1));
    StubPut32(b, at + 16, 0x200);
    StubPut32(b, at + 20, 0x400 + 0x200 * i);
    StubPut32(b, at + 36, 0x40000040);
    for (std::uint32_t k = 0; k < 0x200; ++k) b[0x400 + 0x200 * i + k] = static_cast<std::uint8_t>(i * 7 + k);
  }
  if (o.headerSlackUsed) b[kStubSectionTable + 40 * n + 5] = 0xCC;
  for (std::size_t k = b.size() - 0x37; k < b.size(); ++k) b[k] = 0xAB;  // overlay bytes kept as they are
  return b;
}
