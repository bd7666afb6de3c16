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

// One node of a version block, written as the resource compiler does.
inline void StubVersionNode(std::vector<std::uint8_t>& out, const std::string& key, std::uint16_t valueLength,
                            std::uint16_t type, const std::vector<std::uint8_t>& value,
                            const std::vector<std::vector<std::uint8_t>>& children) {
  const std::size_t start = out.size();
  out.resize(start + 6);
  for (char c : key) out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
  out.insert(out.end(), {0, 0});
  while (out.size() % 4) out.push_back(0);
  out.insert(out.end(), value.begin(), value.end());
  for (const auto& child : children) {
    while (out.size() % 4) out.push_back(0);
    out.insert(out.end(), child.begin(), child.end());
  }
  StubPut16(out, start, static_cast<std::uint16_t>(out.size() - start));
  StubPut16(out, start + 2, valueLength);
  StubPut16(out, start + 4, type);
}

// MakeStubImage with its last section turned into ".rsrc": a resource
// directory holding a version resource 1.0.0.0 (fixed information and the
// two version texts) followed by a second resource, so the version data is
// not the last item. `rawSize` overrides the section's size in the file.
inline std::vector<std::uint8_t> MakeVersionedStubImage(std::uint32_t rawSize = 0x200) {
  std::vector<std::uint8_t> b = MakeStubImage({.lastSectionName = ".rsrc"});
  const std::size_t header = kStubSectionTable + 40;  // the second section
  const std::uint32_t rva = 0x2000;
  const std::size_t raw = 0x600;
  std::fill(b.begin() + raw, b.begin() + raw + 0x200, 0);

  auto text = [](const std::string& t) {
    std::vector<std::uint8_t> v;
    for (char c : t) v.insert(v.end(), {static_cast<std::uint8_t>(c), 0});
    v.insert(v.end(), {0, 0});
    return v;
  };
  std::vector<std::uint8_t> fixed(52, 0);
  StubPut32(fixed, 0, 0xFEEF04BD);
  StubPut32(fixed, 4, 0x10000);
  StubPut32(fixed, 8, 0x10000);
  StubPut32(fixed, 16, 0x10000);
  std::vector<std::uint8_t> fileVersion, productVersion, table, strings, block;
  StubVersionNode(fileVersion, "FileVersion", 8, 1, text("1.0.0.0"), {});
  StubVersionNode(productVersion, "ProductVersion", 8, 1, text("1.0.0.0"), {});
  StubVersionNode(table, "040704e4", 0, 1, {}, {fileVersion, productVersion});
  StubVersionNode(strings, "StringFileInfo", 0, 1, {}, {table});
  StubVersionNode(block, "VS_VERSION_INFO", 52, 0, fixed, {strings});

  // Three directory levels for each of two resources (type 16 and 24, name 1).
  std::vector<std::uint8_t> s(0x80, 0);
  StubPut16(s, 0x0E, 2);
  StubPut32(s, 0x10, 16), StubPut32(s, 0x14, 0x80000000u | 0x20);
  StubPut32(s, 0x18, 24), StubPut32(s, 0x1C, 0x80000000u | 0x38);
  for (std::size_t level : {0x20u, 0x38u}) {  // name 1 -> language directory
    StubPut16(s, level + 0x0E, 1);
    StubPut32(s, level + 0x10, 1), StubPut32(s, level + 0x14, 0x80000000u | (level == 0x20 ? 0x50 : 0x68));
  }
  for (std::size_t level : {0x50u, 0x68u}) {  // language 0x407 -> data entry
    StubPut16(s, level + 0x0E, 1);
    StubPut32(s, level + 0x10, 0x407), StubPut32(s, level + 0x14, level == 0x50 ? 0x80 : 0x90);
  }
  // Data entries at 0x80 (version) and 0x90 (the second resource), data from 0xA0.
  s.resize(0xA0, 0);
  const std::uint32_t versionAt = 0xA0;
  const std::uint32_t otherAt = static_cast<std::uint32_t>((versionAt + block.size() + 7) / 8 * 8);
  StubPut32(s, 0x80, rva + versionAt), StubPut32(s, 0x84, static_cast<std::uint32_t>(block.size()));
  StubPut32(s, 0x90, rva + otherAt), StubPut32(s, 0x94, 5);
  s.insert(s.end(), block.begin(), block.end());
  s.resize(otherAt, 0);
  for (char c : std::string("<m/>x")) s.push_back(static_cast<std::uint8_t>(c));
  std::copy(s.begin(), s.end(), b.begin() + raw);

  StubPut32(b, header + 8, static_cast<std::uint32_t>(s.size()));  // VirtualSize
  StubPut32(b, header + 16, rawSize);
  StubPut32(b, kStubOptionalHeader + 96 + 8 * 2, rva);
  StubPut32(b, kStubOptionalHeader + 96 + 8 * 2 + 4, static_cast<std::uint32_t>(s.size()));
  return b;
}

