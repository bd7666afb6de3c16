/*
 * Reads and checks the headers of a 32-bit i386 PE image, finds its sections and maps RVAs to file
 * offsets, and adds a .payload section to an Updater stub. ParsePe32 validates the MZ and PE
 * headers, alignments and section table and collects the offsets that the other functions use to
 * read or write fields. AddPayloadSection parses the stub again, places the new section after the
 * stub's file bytes and after all its sections in memory, writes its header and updates the
 * section count, initialized data size, image size and checksum field. ComputePeChecksum then sums
 * an image with its checksum field counted as zero.
 */
#include "PeImage.h"

#include <algorithm>
#include <cstring>

#include "PackError.h"
#include "PeChecksum.h"
#include "PeLayout.h"
#include "payload/PayloadContainer.h"

namespace {

using namespace pe;

// The well-known PE constants for the i386 machine, the PE32 optional header magic and the
// certificate table's directory index.
constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint32_t kCertificateDirectory = 4;
// The section flags for initialized data that may be read.
constexpr std::uint32_t kInitializedDataRead = 0x00000040 | 0x40000000;
constexpr std::uint64_t kPageSize = 4096;
// The smallest file alignment Windows loads an image with.
constexpr std::uint64_t kSectorSize = 512;

// Zero is not counted as a power of two, so a zero alignment fails the checks below.
bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

[[noreturn]] void NotPe32(const std::string& label, const std::string& why) {
  throw PackError(label + " is not a 32-bit Windows program (PE32, i386): " + why);
}

// Throws instead of truncating: every section field and the image size are 32 bits wide.
std::uint32_t CheckedSize(std::uint64_t value, const std::string& label) {
  if (value > 0xFFFFFFFFu) throw PackError(label + ": the packed image would exceed 4 GiB");
  return static_cast<std::uint32_t>(value);
}

}  // namespace

// The file offset of the 32-bit CheckSum field of the optional header.
std::size_t PeHeaders::CheckSumOffset() const { return optionalHeaderOffset + kOptCheckSum; }

const PeSection* PeHeaders::FindSection(std::string_view name) const {
  for (const PeSection& s : sections)
    if (s.name == name) return &s;
  return nullptr;
}

const PeSection* PeHeaders::SectionAt(std::uint32_t rva) const {
  for (const PeSection& s : sections)
    if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.sizeOfRawData)) return &s;
  return nullptr;
}

std::optional<std::size_t> FileOffsetOfRva(std::span<const std::uint8_t> image, const PeHeaders& headers,
                                           std::uint32_t rva, std::uint32_t size) {
  const PeSection* s = headers.SectionAt(rva);
  if (s == nullptr) return std::nullopt;
  // For a section at VA 0x1000 with raw data at 0x400, RVA 0x1010 maps to file offset 0x410.
  const std::uint64_t inSection = rva - s->virtualAddress;
  // Bytes past the section's raw data exist only in memory, so such a range has no file offset.
  if (inSection + size > s->sizeOfRawData) return std::nullopt;
  const std::uint64_t offset = std::uint64_t{s->pointerToRawData} + inSection;
  if (offset + size > image.size()) return std::nullopt;
  return static_cast<std::size_t>(offset);
}

DataDirectory ReadDataDirectory(std::span<const std::uint8_t> image, const PeHeaders& headers, std::uint32_t index) {
  // A directory the header does not hold reads as an empty one.
  if (index >= headers.dataDirectoryCount) return {};
  const std::size_t at = headers.dataDirectoryOffset + kDirectoryEntrySize * index;
  return {Read32(image, at), Read32(image, at + kDirectorySize)};
}

PeHeaders ParsePe32(std::span<const std::uint8_t> image, const std::string& label) {
  // 64 bytes covers the DOS header, including the PE header pointer read next.
  if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z') NotPe32(label, "no MZ header");
  PeHeaders h;
  const std::uint32_t peOffset = Read32(image, kPeHeaderPointer);
  // The signature and the COFF header must lie wholly inside the file before either is read.
  if (std::uint64_t{peOffset} + kSignatureSize + kCoffHeaderSize > image.size() ||
      std::memcmp(&image[peOffset], "PE\0\0", kSignatureSize) != 0)
    NotPe32(label, "no PE signature");
  h.fileHeaderOffset = peOffset + kSignatureSize;
  if (Read16(image, h.fileHeaderOffset + kCoffMachine) != kMachineI386) NotPe32(label, "the machine is not i386");
  const std::uint16_t sectionCount = Read16(image, h.fileHeaderOffset + kCoffNumberOfSections);
  const std::uint16_t optionalSize = Read16(image, h.fileHeaderOffset + kCoffSizeOfOptionalHeader);
  h.optionalHeaderOffset = h.fileHeaderOffset + kCoffHeaderSize;
  // The optional header must hold at least its fixed part and end inside the file.
  if (optionalSize < kOptFixedSize || h.optionalHeaderOffset + optionalSize > image.size())
    NotPe32(label, "the optional header is too short");
  if (Read16(image, h.optionalHeaderOffset + kOptMagic) != kPe32Magic)
    NotPe32(label, "the optional header is not PE32");

  const std::size_t o = h.optionalHeaderOffset;
  h.sectionAlignment = Read32(image, o + kOptSectionAlignment);
  h.fileAlignment = Read32(image, o + kOptFileAlignment);
  h.sizeOfImage = Read32(image, o + kOptSizeOfImage);
  h.sizeOfHeaders = Read32(image, o + kOptSizeOfHeaders);
  h.checkSum = Read32(image, o + kOptCheckSum);
  const std::uint32_t directoryCount = Read32(image, o + kOptNumberOfRvaAndSizes);
  // File alignment must be a power of two up to 0x10000, and section alignment a power of two no
  // smaller than it.
  if (!IsPowerOfTwo(h.fileAlignment) || !IsPowerOfTwo(h.sectionAlignment) || h.fileAlignment > 0x10000 ||
      h.sectionAlignment < h.fileAlignment)
    NotPe32(label, "invalid section or file alignment");
  h.dataDirectoryOffset = o + kOptFixedSize;
  // The count used is the smallest of the declared count, 16, and the entries that fit in the
  // optional header, so no directory read goes past it.
  h.dataDirectoryCount = std::min<std::uint32_t>(
      {directoryCount, 16, static_cast<std::uint32_t>((optionalSize - kOptFixedSize) / kDirectoryEntrySize)});
  // Without a certificate directory the certificate table size keeps its default.
  if (h.dataDirectoryCount > kCertificateDirectory)
    h.certificateTableSize =
        Read32(image, h.dataDirectoryOffset + kDirectoryEntrySize * kCertificateDirectory + kDirectorySize);

  // The section table follows the optional header at its declared size, not at its fixed size.
  h.sectionTableOffset = o + optionalSize;
  if (h.sectionTableOffset + kSectionHeaderSize * sectionCount > image.size())
    NotPe32(label, "the section table lies outside the file");
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::size_t at = h.sectionTableOffset + kSectionHeaderSize * i;
    PeSection s;
    const char* name = reinterpret_cast<const char*>(&image[at]);
    // A name takes up to 8 bytes and needs no terminating zero byte when it fills all 8.
    s.name.assign(name, strnlen(name, 8));
    s.virtualSize = Read32(image, at + kSecVirtualSize);
    s.virtualAddress = Read32(image, at + kSecVirtualAddress);
    s.sizeOfRawData = Read32(image, at + kSecSizeOfRawData);
    s.pointerToRawData = Read32(image, at + kSecPointerToRawData);
    s.characteristics = Read32(image, at + kSecCharacteristics);
    h.sections.push_back(s);
  }
  return h;
}

namespace {

// Where the payload section begins in memory: after the stub's image and
// every section, at the section alignment.
std::uint64_t PayloadSectionAddress(const PeHeaders& h) {
  // Starts from SizeOfImage and takes the end of any section reaching past it: SizeOfImage 0x5000
  // and a section at 0x4000 of 0x1800 bytes give 0x5800, aligned to 0x6000 at 0x1000 alignment.
  std::uint64_t imageEnd = h.sizeOfImage;
  for (const PeSection& s : h.sections)
    imageEnd = std::max<std::uint64_t>(imageEnd, std::uint64_t{s.virtualAddress} +
                                                     std::max(s.virtualSize, s.sizeOfRawData));
  return AlignUp(imageEnd, h.sectionAlignment);
}

std::uint64_t RoomBelowTheLimit(std::uint64_t sectionAddress) {
  // The container's data offset is counted as used after the section start; past the limit the
  // room is 0.
  const std::uint64_t used = sectionAddress + PayloadContainer::kDataOffset;
  return used < kMaxPackedImageSize ? kMaxPackedImageSize - used : 0;
}

}  // namespace

std::uint64_t PayloadFileAlignment(const PeHeaders& headers, std::uint64_t fileSize) {
  // At least 512 or the stub's file alignment; payloads of kMappedPayloadMinimum bytes or more
  // also start on a 4096-byte page boundary.
  const std::uint64_t sector = std::max<std::uint64_t>(kSectorSize, headers.fileAlignment);
  return fileSize < kMappedPayloadMinimum ? sector : std::max(kPageSize, sector);
}

std::uint64_t MaxCapacity(const std::vector<std::uint8_t>& stub, const std::string& label) {
  return RoomBelowTheLimit(PayloadSectionAddress(ParsePe32(stub, label)));
}

std::string SizeLimitText(std::uint64_t maxCapacity) {
  return "a 32-bit Updater maps reliably only up to 1073741824 bytes (1 GiB) of address space for stub, container "
         "and capacity: with this stub the capacity (the files' size unless --capacity is given) may be at most " +
         std::to_string(maxCapacity) + " bytes";
}

void RefuseSignedStub(const PeHeaders& headers, const std::string& label) {
  // A non-zero certificate table size counts as signed, since adding a section changes the bytes
  // that signature covers.
  if (headers.certificateTableSize != 0)
    throw PackError(label + " is signed: pack the unsigned Updater and sign the packed one");
}

PayloadSectionPlacement AddPayloadSection(std::vector<std::uint8_t>& stub, std::uint32_t reservedSize,
                                          std::uint32_t fileSize, const std::string& label) {
  const PeHeaders h = ParsePe32(stub, label);
  // A stub that already has the section is refused rather than given a second one.
  if (h.FindSection(PayloadContainer::kImageSectionName))
    throw PackError(label + " already has a .payload section: pack the unpacked Updater instead");
  RefuseSignedStub(h, label);

  // The new header must fit in front of the first section's bytes, in space
  // that is still zero, so no header byte the loader uses is overwritten.
  const std::size_t newHeaderAt = h.sectionTableOffset + kSectionHeaderSize * h.sections.size();
  // The header room ends at the lowest raw data offset of any section with raw bytes, or at
  // SizeOfHeaders when it is lower.
  std::uint64_t firstRawData = h.sizeOfHeaders;
  for (const PeSection& s : h.sections)
    if (s.sizeOfRawData != 0) firstRawData = std::min<std::uint64_t>(firstRawData, s.pointerToRawData);
  // The count must stay below 0xFFFF so that count plus one fits the 16-bit field.
  if (h.sections.size() >= 0xFFFF || newHeaderAt + kSectionHeaderSize > firstRawData ||
      newHeaderAt + kSectionHeaderSize > stub.size() ||
      !std::all_of(stub.begin() + newHeaderAt, stub.begin() + newHeaderAt + kSectionHeaderSize,
                   [](std::uint8_t b) { return b == 0; }))
    throw PackError(label + " has no room for another section header");

  PayloadSectionPlacement p;
  // The raw data goes after the stub's current bytes: a 0x3A10-byte stub with 512-byte alignment
  // gives 0x3C00.
  p.pointerToRawData = CheckedSize(AlignUp(stub.size(), PayloadFileAlignment(h, fileSize)), label);
  p.sizeOfRawData = CheckedSize(AlignUp(fileSize, h.fileAlignment), label);
  p.virtualAddress = CheckedSize(PayloadSectionAddress(h), label);
  // The virtual size is the reserved size, which may exceed the raw data; the loader fills the
  // rest of the section with zeros.
  p.virtualSize = reservedSize;
  const std::uint32_t sizeOfImage =
      CheckedSize(AlignUp(std::uint64_t{p.virtualAddress} + reservedSize, h.sectionAlignment), label);
  // Checked only so the end of the section's raw data also fits in 32 bits.
  CheckedSize(std::uint64_t{p.pointerToRawData} + p.sizeOfRawData, label);
  // The new image size must stay below the packed image limit; the message gives the room left
  // above the section start.
  if (sizeOfImage > kMaxPackedImageSize)
    throw PackError("the packed Updater would take " + std::to_string(sizeOfImage) + " bytes of address space; " +
                    SizeLimitText(RoomBelowTheLimit(p.virtualAddress)));
  p.checkSumOffset = h.CheckSumOffset();

  std::uint8_t* header = &stub[newHeaderAt];
  std::memcpy(header + kSecName, PayloadContainer::kImageSectionName, 8);
  Write32(stub, newHeaderAt + kSecVirtualSize, p.virtualSize);
  Write32(stub, newHeaderAt + kSecVirtualAddress, p.virtualAddress);
  Write32(stub, newHeaderAt + kSecSizeOfRawData, p.sizeOfRawData);
  Write32(stub, newHeaderAt + kSecPointerToRawData, p.pointerToRawData);
  Write32(stub, newHeaderAt + kSecCharacteristics, kInitializedDataRead);

  const std::size_t o = h.optionalHeaderOffset;
  // The section count, initialized data size and image size are updated to include the new
  // section.
  Write16(stub, h.fileHeaderOffset + kCoffNumberOfSections, static_cast<std::uint16_t>(h.sections.size() + 1));
  Write32(stub, o + kOptSizeOfInitializedData,
          CheckedSize(std::uint64_t{Read32(stub, o + kOptSizeOfInitializedData)} + p.sizeOfRawData, label));
  Write32(stub, o + kOptSizeOfImage, sizeOfImage);
  // The stub's bytes have changed, so its old checksum is cleared here.
  Write32(stub, o + kOptCheckSum, 0);
  return p;
}

// Needs checkSumOffset + 4 within the image: the bytes before and after the field are added as
// they are, and the field itself as four zero bytes, so its current value counts nothing.
std::uint32_t ComputePeChecksum(std::span<const std::uint8_t> image, std::size_t checkSumOffset) {
  PeChecksum sum;
  const std::uint8_t zero[4] = {};
  sum.Add(0, image.data(), checkSumOffset);
  sum.Add(checkSumOffset, zero, sizeof zero);
  const std::size_t after = checkSumOffset + sizeof zero;
  sum.Add(after, image.data() + after, image.size() - after);
  return sum.Value();
}
