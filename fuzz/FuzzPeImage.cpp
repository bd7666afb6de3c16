// Fuzz target: the packer's reading of a stub's headers and version
// resource, and its two edits of them. Every input must either be refused
// with a PackError or give an image the packer reads back as it wrote it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "tools/quenta-pack/PackError.h"
#include "tools/quenta-pack/PeImage.h"
#include "tools/quenta-pack/VersionResource.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> input(data, data + size);
  std::optional<VersionFacts> original;
  try {
    const PeHeaders headers = ParsePe32(input, "fuzz");
    original = ReadVersionResource(input, headers, "fuzz");
  } catch (const PackError&) {
    return 0;
  }

  const FourPartVersion version{{18, 17, 4, 321}};
  std::vector<std::uint8_t> edited = input;
  try {
    SetVersionResource(edited, version, "fuzz");
  } catch (const PackError&) {
    edited = input;
  }
  if (edited != input) {
    // What was written must read back; the texts only where a string table
    // of the usual form held them before.
    const PeHeaders headers = ParsePe32(edited, "fuzz");
    const auto facts = ReadVersionResource(edited, headers, "fuzz");
    if (!facts || facts->fileVersion != version || facts->productVersion != version ||
        (!original->fileVersionText.empty() && facts->fileVersionText != "18.17.4.321"))
      Fail("the written version does not read back");
  }
  try {
    const std::size_t before = edited.size();
    const PayloadSectionPlacement placement = AddPayloadSection(edited, 0x10000, 0x200, "fuzz");
    const PeHeaders headers = ParsePe32(edited, "fuzz");
    const PeSection* section = headers.FindSection(".payload");
    if (section == nullptr || section->pointerToRawData != placement.pointerToRawData ||
        placement.pointerToRawData < before || headers.sizeOfImage > kMaxPackedImageSize)
      Fail("the added section is not where the placement says");
  } catch (const PackError&) {
  }
  return 0;
}
