#include "PeImage.h"

#include <algorithm>
#include <cstring>

#include "PackError.h"
#include "PeChecksum.h"
#include "payload/PayloadContainer.h"

namespace {

constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::size_t kOptionalHeaderFixedSize = 96;  // PE32, up to NumberOfRvaAndSizes
constexpr std::uint32_t kCertificateDirectory = 4;
constexpr std::uint32_t kInitializedDataRead = 0x00000040 | 0x40000000;
constexpr std::uint64_t kPageSize = 4096;

std::uint16_t Read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Read32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
void Write16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Write32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

[[noreturn]] void NotPe32(const std::string& label, const std::string& why) {
  throw PackError(label + " is not a 32-bit Windows program (PE32, i386): " + why);
}

std::uint32_t CheckedSize(std::uint64_t value, const std::string& label) {
  if (value > 0xFFFFFFFFu) throw PackError(label + ": the packed image would exceed 4 GiB");
  return static_cast<std::uint32_t>(value);
}

}  // namespace

const PeSection* PeHeaders::findSection(std::string_view name) const {
  for (const PeSection& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

const PeSection* PeHeaders::sectionAt(std::uint32_t rva) const {
  for (const PeSection& s : sections)
    if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.sizeOfRawData)) return &s;
  return nullptr;
}

std::optional<std::size_t> FileOffsetOfRva(std::span<const std::uint8_t> image, const PeHeaders& headers,
                                           std::uint32_t rva, std::uint32_t size) {
  const PeSection* s = headers.sectionAt(rva);
  if (s == nullptr) return std::nullopt;
  const std::uint64_t inSection = rva - s->virtualAddress;
  if (inSection + size > s->sizeOfRawData) return std::nullopt;
  const std::uint64_t offset = std::uint64_t{s->pointerToRawData} + inSection;
  if (offset + size > image.size()) return std::nullopt;
  return static_cast<std::size_t>(offset);
}

DataDirectory ReadDataDirectory(std::span<const std::uint8_t> image, const PeHeaders& headers, std::uint32_t index) {
  if (index >= headers.dataDirectoryCount) return {};
  const std::size_t at = headers.dataDirectoryOffset + 8 * index;
  return {Read32(image, at), Read32(image, at + 4)};
}

PeHeaders ParsePe32(std::span<const std::uint8_t> image, const std::string& label) {
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') NotPe32(label, "no MZ header");
  PeHeaders h;
  const std::uint32_t peOffset = Read32(image, 0x3C);
  if (std::uint64_t{peOffset} + 4 + kCoffHeaderSize > image.size() ||
      std::memcmp(&image[peOffset], "PE\0\0", 4) != 0)
    NotPe32(label, "no PE signature");
  h.fileHeaderOffset = peOffset + 4;
  if (Read16(image, h.fileHeaderOffset) != kMachineI386) NotPe32(label, "the machine is not i386");
  const std::uint16_t sectionCount = Read16(image, h.fileHeaderOffset + 2);
  const std::uint16_t optionalSize = Read16(image, h.fileHeaderOffset + 16);
  h.optionalHeaderOffset = h.fileHeaderOffset + kCoffHeaderSize;
  if (optionalSize < kOptionalHeaderFixedSize || h.optionalHeaderOffset + optionalSize > image.size())
    NotPe32(label, "the optional header is too short");
  if (Read16(image, h.optionalHeaderOffset) != kPe32Magic) NotPe32(label, "the optional header is not PE32");

  const std::size_t o = h.optionalHeaderOffset;
  h.sectionAlignment = Read32(image, o + 32);
  h.fileAlignment = Read32(image, o + 36);
  h.sizeOfImage = Read32(image, o + 56);
  h.sizeOfHeaders = Read32(image, o + 60);
  h.checkSum = Read32(image, o + 64);
  const std::uint32_t directoryCount = Read32(image, o + 92);
  if (!IsPowerOfTwo(h.fileAlignment) || !IsPowerOfTwo(h.sectionAlignment) || h.fileAlignment > 0x10000 ||
      h.sectionAlignment < h.fileAlignment)
    NotPe32(label, "invalid section or file alignment");
  h.dataDirectoryOffset = o + kOptionalHeaderFixedSize;
  h.dataDirectoryCount = std::min<std::uint32_t>(
      {directoryCount, 16, static_cast<std::uint32_t>((optionalSize - kOptionalHeaderFixedSize) / 8)});
  if (h.dataDirectoryCount > kCertificateDirectory)
    h.certificateTableSize = Read32(image, h.dataDirectoryOffset + 8 * kCertificateDirectory + 4);

  h.sectionTableOffset = o + optionalSize;
  if (h.sectionTableOffset + kSectionHeaderSize * sectionCount > image.size())
    NotPe32(label, "the section table lies outside the file");
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = h.sectionTableOffset + kSectionHeaderSize * i;
    PeSection s;
    const char* name = reinterpret_cast<const char*>(&image[at]);
    s.name.assign(name, strnlen(name, 8));
    s.virtualSize = Read32(image, at + 8);
    s.virtualAddress = Read32(image, at + 12);
    s.sizeOfRawData = Read32(image, at + 16);
    s.pointerToRawData = Read32(image, at + 20);
    s.characteristics = Read32(image, at + 36);
    h.sections.push_back(s);
  }
  return h;
}

PayloadSectionPlacement AddPayloadSection(std::vector<std::uint8_t>& stub, std::uint32_t reservedSize,
                                          std::uint32_t fileSize, const std::string& label) {
  const PeHeaders h = ParsePe32(stub, label);
  if (h.findSection(PayloadContainer::kImageSectionName))
    throw PackError(label + " already has a .payload section: pack the unpacked Updater instead");
  if (h.certificateTableSize != 0)
    throw PackError(label + " is signed: pack the unsigned Updater and sign the packed one");

  // The new header must fit in front of the first section's bytes, in space
  // that is still zero, so no header byte the loader uses is overwritten.
  const std::size_t newHeaderAt = h.sectionTableOffset + kSectionHeaderSize * h.sections.size();
  std::uint64_t firstRawData = h.sizeOfHeaders;
  for (const PeSection& s : h.sections)
    if (s.sizeOfRawData != 0) firstRawData = std::min<std::uint64_t>(firstRawData, s.pointerToRawData);
  if (h.sections.size() >= 0xFFFF || newHeaderAt + kSectionHeaderSize > firstRawData ||
      newHeaderAt + kSectionHeaderSize > stub.size() ||
      !std::all_of(stub.begin() + newHeaderAt, stub.begin() + newHeaderAt + kSectionHeaderSize,
                   [](std::uint8_t b) { return b == 0; }))
    throw PackError(label + " has no room for another section header");

  std::uint64_t imageEnd = h.sizeOfImage;
  for (const PeSection& s : h.sections)
    imageEnd = std::max<std::uint64_t>(imageEnd, std::uint64_t{s.virtualAddress} +
                                                     std::max(s.virtualSize, s.sizeOfRawData));

  PayloadSectionPlacement p;
  p.pointerToRawData = CheckedSize(AlignUp(stub.size(), std::max<std::uint64_t>(kPageSize, h.fileAlignment)), label);
  p.sizeOfRawData = CheckedSize(AlignUp(fileSize, h.fileAlignment), label);
  p.virtualAddress = CheckedSize(AlignUp(imageEnd, h.sectionAlignment), label);
  p.virtualSize = reservedSize;
  const std::uint32_t sizeOfImage =
      CheckedSize(AlignUp(std::uint64_t{p.virtualAddress} + reservedSize, h.sectionAlignment), label);
  CheckedSize(std::uint64_t{p.pointerToRawData} + p.sizeOfRawData, label);
  if (sizeOfImage > kMaxPackedImageSize) {
    // The section starts at `virtualAddress`, a section-alignment unit, so this much fits exactly.
    const std::int64_t room = std::int64_t{kMaxPackedImageSize} - p.virtualAddress - PayloadContainer::kDataOffset;
    throw PackError("the packed Updater would take " + std::to_string(sizeOfImage) +
                    " bytes of address space (stub, container and capacity); a 32-bit Updater maps reliably "
                    "only up to 1073741824 bytes (1 GiB): with this stub the capacity (the files' size unless --capacity "
                    "is given) may be at most " + std::to_string(std::max<std::int64_t>(room, 0)) + " bytes");
  }
  p.checkSumOffset = h.checkSumOffset();

  std::uint8_t* header = &stub[newHeaderAt];
  std::memcpy(header, PayloadContainer::kImageSectionName, 8);
  Write32(stub, newHeaderAt + 8, p.virtualSize);
  Write32(stub, newHeaderAt + 12, p.virtualAddress);
  Write32(stub, newHeaderAt + 16, p.sizeOfRawData);
  Write32(stub, newHeaderAt + 20, p.pointerToRawData);
  Write32(stub, newHeaderAt + 36, kInitializedDataRead);

  const std::size_t o = h.optionalHeaderOffset;
  Write16(stub, h.fileHeaderOffset + 2, static_cast<std::uint16_t>(h.sections.size() + 1));
  Write32(stub, o + 8, CheckedSize(std::uint64_t{Read32(stub, o + 8)} + p.sizeOfRawData, label));
  Write32(stub, o + 56, sizeOfImage);
  Write32(stub, o + 64, 0);
  return p;
}

std::uint32_t ComputePeChecksum(std::span<const std::uint8_t> image, std::size_t checkSumOffset) {
  PeChecksum sum;
  const std::uint8_t zero[4] = {};
  sum.add(image.data(), checkSumOffset);
  sum.add(zero, 4);
  sum.add(image.data() + checkSumOffset + 4, image.size() - checkSumOffset - 4);
  return sum.value();
}
