#include "PackedImage.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "Cp1252.h"
#include "PackError.h"
#include "patch/ContainerCoding.h"

// Maps a file, parses its PE32 headers, finds the payload section and opens its container. It
// records the container's capacity and the file offset of its data.
PackedImage::PackedImage(const std::filesystem::path& path) {
  // Appended, not added: GCC 12 warns wrongly about "\"" + text (-Wrestrict).
  std::string label = "\"";
  label += Utf8Of(path);
  label += "\"";
  file_ = std::make_unique<InputFile>(path, label);
  // The size is 64-bit, and a file larger than size_t cannot be mapped.
  if (file_->Size() > SIZE_MAX) throw PackError(label + " is too large to be read here");
  size_ = static_cast<std::size_t>(file_->Size());
  // Mapped on demand: list and extract touch only the pages they read.
  view_ = file_->Map(0, size_, InputFile::Access::OnDemand);
  data_ = view_.Bytes();

  headers_ = ParsePe32(Bytes(), label);
  const PeSection* section = headers_.FindSection(PayloadContainer::kImageSectionName);
  // Without the section the container stays empty, and capacity and offset stay 0.
  if (section == nullptr) return;
  hasSection_ = true;
  // The block is what the loader would map, limited to the bytes present.
  const std::uint64_t start = section->pointerToRawData;
  // For example, with pointerToRawData 0x400, sizeOfRawData 0x1000, virtualSize 0x800 and a file
  // of 0x1200 bytes, end is min(0x1400, 0xC00, 0x1200) = 0xC00. The block is then 0x800 bytes.
  const std::uint64_t end = std::min<std::uint64_t>(
      {start + section->sizeOfRawData, start + section->virtualSize, std::uint64_t{size_}});
  if (start >= end) throw PackError(label + ": the .payload section has no bytes in the file");
  const std::uint8_t* block = data_ + start;
  const std::size_t blockSize = static_cast<std::size_t>(end - start);
  // Each tag is 8 bytes long, so a block shorter than 8 bytes matches none.
  const auto tagged = [&](const std::uint8_t* tag) { return blockSize >= 8 && std::memcmp(block, tag, 8) == 0; };
  if (!tagged(PayloadContainer::kMagic) && !tagged(PayloadContainer::kPackedTablesTag) &&
      !tagged(container_coding::kCodedTag))
    throw PackError(label + ": the .payload section does not hold a payload container");
  std::string reason;
  if (!container_coding::OpenPayloadBlock(block, blockSize, container_, reason))
    throw PackError(label + ": the Updater would refuse its payload with \"" + Cp1252ToUtf8(reason) + "\"");
  capacity_ = container_.Capacity();
  // DataOffset is relative to the block, so the section start is added to give a file offset.
  dataFileOffset_ = start + container_.DataOffset();
}
