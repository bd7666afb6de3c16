#pragma once
// Where the fields of a PE32 image's headers lie, named once for every part
// of the packer that reads or patches them, and little-endian access to them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pe {

// The DOS header's field that holds the file offset of "PE\0\0".
inline constexpr std::size_t kPeHeaderPointer = 0x3C;
inline constexpr std::size_t kSignatureSize = 4;  // "PE\0\0"

// The COFF file header, after the signature.
inline constexpr std::size_t kCoffHeaderSize = 20;
inline constexpr std::size_t kCoffMachine = 0;
inline constexpr std::size_t kCoffNumberOfSections = 2;
inline constexpr std::size_t kCoffSizeOfOptionalHeader = 16;

// The PE32 optional header, after the COFF header.
inline constexpr std::size_t kOptMagic = 0;
inline constexpr std::size_t kOptSizeOfInitializedData = 8;
inline constexpr std::size_t kOptSectionAlignment = 32;
inline constexpr std::size_t kOptFileAlignment = 36;
inline constexpr std::size_t kOptSizeOfImage = 56;
inline constexpr std::size_t kOptSizeOfHeaders = 60;
inline constexpr std::size_t kOptCheckSum = 64;
inline constexpr std::size_t kOptNumberOfRvaAndSizes = 92;
inline constexpr std::size_t kOptFixedSize = 96;  // up to the data directories

// One data directory: an RVA and a size.
inline constexpr std::size_t kDirectoryEntrySize = 8;
inline constexpr std::size_t kDirectorySize = 4;

// One section header of the section table.
inline constexpr std::size_t kSectionHeaderSize = 40;
inline constexpr std::size_t kSecName = 0;
inline constexpr std::size_t kSecVirtualSize = 8;
inline constexpr std::size_t kSecVirtualAddress = 12;
inline constexpr std::size_t kSecSizeOfRawData = 16;
inline constexpr std::size_t kSecPointerToRawData = 20;
inline constexpr std::size_t kSecCharacteristics = 36;

inline std::uint16_t Read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t Read32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
inline void Write16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Write32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

}  // namespace pe
