// The image's headers as OpenModulePayload reads them, built in memory: the
// headers it refuses before it reads a section, and the section it refuses
// for lying outside the image.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/win32/ImagePayload.h"
#include "payload/ContainerBytes.h"

namespace {

constexpr DWORD kNtOffset = 0x80;
constexpr DWORD kSectionAddress = 0x1000;
constexpr DWORD kImageSize = 0x20000;  // room for the container's tables
const char kOutsideImage[] = "Das Update-Paket ist beschädigt: der Abschnitt liegt außerhalb des Programms!";

struct ImageCase {
  const char* name;
  WORD optionalMagic;
  DWORD sectionSize;  // 0: the container's own size
  const char* refusal;
};

// A mapped image of kImageSize bytes: DOS and PE32 headers, one .payload
// section at kSectionAddress that holds a sound container of one entry.
std::vector<BYTE> MakeImage(const ImageCase& c) {
  std::vector<BYTE> image(kImageSize, 0);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(image.data());
  dos->e_magic = IMAGE_DOS_SIGNATURE;
  dos->e_lfanew = kNtOffset;
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS32*>(image.data() + kNtOffset);
  nt->Signature = IMAGE_NT_SIGNATURE;
  nt->FileHeader.NumberOfSections = 1;
  nt->FileHeader.SizeOfOptionalHeader = sizeof(IMAGE_OPTIONAL_HEADER32);
  nt->OptionalHeader.Magic = c.optionalMagic;
  nt->OptionalHeader.SizeOfImage = kImageSize;
  const std::vector<std::uint8_t> container = MakeContainer({{"leer.txt", {'a', 'b'}}});
  std::memcpy(image.data() + kSectionAddress, container.data(), container.size());
  IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  std::memcpy(section->Name, PayloadContainer::kImageSectionName, IMAGE_SIZEOF_SHORT_NAME);
  section->VirtualAddress = kSectionAddress;
  section->Misc.VirtualSize = c.sectionSize != 0 ? c.sectionSize : static_cast<DWORD>(container.size());
  section->PointerToRawData = 0x400;
  section->SizeOfRawData = static_cast<DWORD>(container.size());
  return image;
}

class ImageHeadersTest : public ::testing::TestWithParam<ImageCase> {};

// Tests that only a PE32 image whose payload section ends inside the image
// opens, and that any other is refused before its container is read.
TEST_P(ImageHeadersTest, RefusesAnImageItCannotTrust) {
  const ImageCase& c = GetParam();
  const std::vector<BYTE> image = MakeImage(c);
  const OpenedPayload opened = platform::OpenModulePayload(image.data(), kImageSize);
  EXPECT_EQ(opened.refusal, c.refusal);
  EXPECT_EQ(opened.container.EntryCount(), opened.Refused() ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Images, ImageHeadersTest,
    ::testing::Values(ImageCase{"Sound", IMAGE_NT_OPTIONAL_HDR32_MAGIC, 0, ""},
                      ImageCase{"EndsAtTheImagesEnd", IMAGE_NT_OPTIONAL_HDR32_MAGIC, kImageSize - kSectionAddress, ""},
                      ImageCase{"Pe32Plus", IMAGE_NT_OPTIONAL_HDR64_MAGIC, 0, kOutsideImage},
                      ImageCase{"SectionPastTheImagesEnd", IMAGE_NT_OPTIONAL_HDR32_MAGIC,
                                kImageSize - kSectionAddress + 1, kOutsideImage}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
