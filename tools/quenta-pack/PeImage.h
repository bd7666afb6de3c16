#pragma once
// Reading and extending the headers of a 32-bit Windows image (PE32, i386).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct PeSection {
  std::string name;  // up to 8 bytes, without trailing NULs
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t sizeOfRawData = 0;
  std::uint32_t pointerToRawData = 0;
  std::uint32_t characteristics = 0;
};

struct PeHeaders {
  std::size_t fileHeaderOffset = 0;      // the COFF header, after "PE\0\0"
  std::size_t optionalHeaderOffset = 0;
  std::size_t sectionTableOffset = 0;
  std::uint32_t fileAlignment = 0;
  std::uint32_t sectionAlignment = 0;
  std::uint32_t sizeOfImage = 0;
  std::uint32_t sizeOfHeaders = 0;
  std::uint32_t checkSum = 0;
  std::uint32_t certificateTableSize = 0;
  std::size_t dataDirectoryOffset = 0;  // the first RVA/size pair
  std::uint32_t dataDirectoryCount = 0;  // pairs present, at most 16
  std::vector<PeSection> sections;

  std::size_t CheckSumOffset() const;
  // The section called `name`, or nullptr.
  const PeSection* FindSection(std::string_view name) const;
  // The section whose memory range holds `rva`, or nullptr.
  const PeSection* SectionAt(std::uint32_t rva) const;
};

constexpr std::uint32_t kResourceDirectory = 2;
constexpr std::uint32_t kDebugDirectory = 6;

// Offset in `image` of the `size` bytes at `rva`, when they all lie in the
// file bytes of one section; otherwise none.
std::optional<std::size_t> FileOffsetOfRva(std::span<const std::uint8_t> image, const PeHeaders& headers,
                                           std::uint32_t rva, std::uint32_t size);

// RVA and size of data directory `index` (zeros when the image has fewer).
struct DataDirectory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};
DataDirectory ReadDataDirectory(std::span<const std::uint8_t> image, const PeHeaders& headers, std::uint32_t index);

// Parses the headers of the PE32 i386 image whose first bytes are `image`
// (the whole file, or at least its headers). Throws PackError naming `label`
// when the bytes are not such an image or its tables lie outside `image`.
PeHeaders ParsePe32(std::span<const std::uint8_t> image, const std::string& label);

// Where the payload section of a packed image lies.
struct PayloadSectionPlacement {
  std::uint32_t pointerToRawData = 0;  // file offset, a multiple of PayloadFileAlignment
  std::uint32_t sizeOfRawData = 0;     // bytes in the file, a multiple of FileAlignment
  std::uint32_t virtualAddress = 0;
  std::uint32_t virtualSize = 0;       // the whole reserved block
  std::size_t checkSumOffset = 0;      // where the final checksum goes
};

// From this many bytes in the file on, the payload section starts on a page
// of the file, so Wine maps it instead of reading it into private memory
// (a whole release must not cost its size in memory). A smaller section
// starts at the file alignment: read whole it costs less than the up to
// 3.5 KB of padding a page boundary would add to a small delta.
constexpr std::uint64_t kMappedPayloadMinimum = 256 << 10;

// Where the payload section's bytes may start in the file, for a section of
// `fileSize` bytes there: a multiple of the file alignment (at least 512, the
// least Windows loads), and of 4,096 from kMappedPayloadMinimum on.
std::uint64_t PayloadFileAlignment(const PeHeaders& headers, std::uint64_t fileSize);

// The most address space a packed Updater may take (SizeOfImage): the image
// is mapped in one piece from 0x00400000 and must end below the area where
// Windows puts the system libraries of a 32-bit process (docs/release.md).
constexpr std::uint32_t kMaxPackedImageSize = 0x40000000;  // 1 GiB

// The one size limit of a packed Updater, for the stub image `stub`: the
// largest capacity (the container's data area) that keeps the image within
// kMaxPackedImageSize, 0 when none fits. Throws PackError for a stub that
// is not PE32 i386.
std::uint64_t MaxCapacity(const std::vector<std::uint8_t>& stub, const std::string& label);

// The words of every message that names that limit: "a 32-bit Updater maps
// reliably only up to ... may be at most <maxCapacity> bytes".
std::string SizeLimitText(std::uint64_t maxCapacity);

// Throws PackError naming `label` when the image carries a signature: any
// change after signing breaks it, so signing comes after packing.
void RefuseSignedStub(const PeHeaders& headers, const std::string& label);

// Adds the payload section header to the stub image `stub` (kept byte for
// byte otherwise) for a block of `reservedSize` bytes in memory whose first
// `fileSize` bytes are stored in the file after the stub. Updates the section
// count, SizeOfImage and SizeOfInitializedData and zeroes the checksum field.
// Throws PackError, leaving `stub` unspecified, for a stub that is not PE32
// i386, is signed, already has the section, has no free room for another
// section header, or would grow beyond 32-bit sizes or kMaxPackedImageSize.
PayloadSectionPlacement AddPayloadSection(std::vector<std::uint8_t>& stub, std::uint32_t reservedSize,
                                          std::uint32_t fileSize, const std::string& label);

// The file's PE checksum computed over `image` with the field at
// `checkSumOffset` taken as zero.
std::uint32_t ComputePeChecksum(std::span<const std::uint8_t> image, std::size_t checkSumOffset);
