#pragma once
// Our binary patch: the new file as a series of steps over the old one, each
// step adding a run of bytes to the old file's bytes (mostly zero where only
// addresses moved), then inserting a run of new bytes, then moving within the
// old file. The three kinds of data travel as three zlib streams, so the
// Updater streams them with a fixed amount of memory. Little-endian:
//   +0   4  magic "QPT1"
//   +4   4  base size       the old file's size
//   +8   4  base CRC32C     of the whole old file
//   +12  4  result size     the new file's size
//   +16  4  result CRC32C
//   +20  4  control length  bytes of the compressed control stream
//   +24  4  add length      bytes of the compressed add stream
//   +28  4  insert length   bytes of the compressed insert stream
//   +32     the control stream, then the add stream, then the insert stream;
//           the patch ends with the insert stream.
// The control stream holds 16-byte steps: add count (4), insert count (4),
// then the move of the old position (8, signed). A step takes `add count`
// bytes at the old position, adds as many bytes of the add stream to them
// (modulo 256) and writes the sums; the old position advances by the add
// count. It then writes `insert count` bytes of the insert stream and moves
// the old position by the move. Sizes are 32-bit: files of 4 GiB and more
// have no patch.
#include <cstddef>
#include <cstdint>

namespace patch_format {

constexpr std::uint8_t kMagic[4] = {'Q', 'P', 'T', '1'};
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kStepSize = 16;
constexpr std::uint64_t kMaxFileSize = 0xFFFFFFFFu;

struct Header {
  std::uint32_t baseSize = 0;
  std::uint32_t baseCrc = 0;
  std::uint32_t resultSize = 0;
  std::uint32_t resultCrc = 0;
  std::uint32_t controlLength = 0;
  std::uint32_t addLength = 0;
  std::uint32_t insertLength = 0;
};

inline std::uint32_t Read32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void Write32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// False when `bytes` (kHeaderSize of them) do not start with the magic.
bool ReadHeader(const std::uint8_t* bytes, Header& out);
void WriteHeader(const Header& header, std::uint8_t* bytes);

}  // namespace patch_format
