/*
 * Makes the resource section hold usedInSection bytes. Its memory span must reach no further than
 * the next section's address; only when its raw data is too small are zeros inserted at its raw
 * end, the later sections' file offsets moved and the sizes raised. Returns the bytes inserted.
 */
#include "SectionGrowth.h"

#include <algorithm>

#include "PackError.h"
#include "PeLayout.h"

using pe::AlignUp;
using pe::Read32;
using pe::Write32;

std::uint32_t GrowResourceSection(std::vector<std::uint8_t>& image, const PeHeaders& headers, const PeSection& section,
                                  std::uint64_t usedInSection, const std::string& label) {
  std::uint64_t memoryRoom = 0xFFFFFFFFu;
  // The nearest section above it in memory limits the growth; with none, the 32-bit address limit
  // does.
  for (const PeSection& s : headers.sections)
    if (s.virtualAddress > section.virtualAddress)
      memoryRoom = std::min<std::uint64_t>(memoryRoom, s.virtualAddress - section.virtualAddress);
  if (usedInSection > memoryRoom)
    throw PackError(label + ": the resource section has no room in memory for the longer version (" +
                    std::to_string(usedInSection - memoryRoom) + " bytes missing before the next section)");
  if (usedInSection <= section.sizeOfRawData) return 0;
  // Rounded up to the file alignment: 0x300 bytes missing with an alignment of 0x200 grows 0x400.
  const auto growth =
      static_cast<std::uint32_t>(AlignUp(usedInSection - section.sizeOfRawData, headers.fileAlignment));
  // Debug data is refused because its file offsets are not rewritten here.
  if (ReadDataDirectory(image, headers, kDebugDirectory).size != 0)
    throw PackError(label + ": the resource section must grow in the file, but the stub has debug data "
                    "whose file offsets would move; link the stub with -s");

  const std::size_t rawEnd = std::size_t{section.pointerToRawData} + section.sizeOfRawData;
  image.insert(image.begin() + static_cast<std::ptrdiff_t>(rawEnd), growth, 0);
  const auto header = [&](std::size_t index) { return headers.sectionTableOffset + pe::kSectionHeaderSize * index; };
  for (std::size_t i = 0; i < headers.sections.size(); ++i) {
    const PeSection& s = headers.sections[i];
    // Only sections with raw data at or after the insertion point move.
    if (s.sizeOfRawData != 0 && s.pointerToRawData >= rawEnd)
      Write32(image, header(i) + pe::kSecPointerToRawData, s.pointerToRawData + growth);
  }
  const auto index = static_cast<std::size_t>(&section - headers.sections.data());
  Write32(image, header(index) + pe::kSecSizeOfRawData, section.sizeOfRawData + growth);
  const std::size_t initializedData = headers.optionalHeaderOffset + pe::kOptSizeOfInitializedData;
  // The image's size of initialized data grows by the same amount.
  Write32(image, initializedData, Read32(image, initializedData) + growth);
  return growth;
}
