/*
 * Rewrites an image's resource data in one pass. The constructor sorts the items by address;
 * LayOutData checks them, builds the new back-to-back run in area_ and records each item's new
 * address; GrowResourceSection then makes room; PatchTables copies the run into the image and
 * rewrites the data entries and sizes. Write must keep this order, since PatchTables needs both
 * the layout and the growth, and every item is copied out of the image before any byte of it is
 * overwritten.
 */
#include "ResourceDataWriter.h"

#include <algorithm>

#include "PeLayout.h"
#include "SectionGrowth.h"

namespace {

constexpr std::uint32_t kDataAlignment = 8;  // as the resource compiler aligns each item

using pe::AlignUp;
using pe::Write32;

class ResourceDataWriter {
 public:
  ResourceDataWriter(std::vector<std::uint8_t>& image, const PeHeaders& headers, const ResourceTree& tree,
                     const ResourceItem& replaced, const std::string& label)
      : image_(image), headers_(headers), section_(*tree.section), replaced_(replaced), label_(label) {
    for (const ResourceItem& item : tree.items) items_.push_back(&item);
    std::sort(items_.begin(), items_.end(),
              [](const ResourceItem* a, const ResourceItem* b) { return a->rva < b->rva; });
    // Sorting makes items_.front() the first data, which needs at least one item; the tables, data
    // entries and names must end before it, since the data is rewritten from there on.
    if (tree.structuresEnd > items_.front()->rva)
      ThrowBrokenResource(label_, "the directory tables do not all precede the data");
  }

  void Write(std::span<const std::uint8_t> newData) {
    LayOutData(newData);
    // The bytes from the section's start to the end of the new run; with the data 0x200 into the
    // section and a 0x1234-byte run, 0x1434 bytes must fit.
    const std::uint64_t usedInSection = dataStart_ - section_.virtualAddress + std::uint64_t{area_.size()};
    const std::uint32_t growth = GrowResourceSection(image_, headers_, section_, usedInSection, label_);
    PatchTables(newData.size(), growth);
  }

 private:
  // Every data item of the section again, back to back from where the first
  // began, the new data in place of the replaced item.
  void LayOutData(std::span<const std::uint8_t> newData) {
    std::uint64_t oldEnd = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const ResourceItem& item = *items_[i];
      // Each item must map to file bytes of the resource section, because the layout copies it
      // from there.
      if (headers_.SectionAt(item.rva) != &section_ || !FileOffsetOfRva(image_, headers_, item.rva, item.size))
        ThrowBrokenResource(label_, "a resource lies outside the resource section");
      // The items are sorted, so comparing each with the one before finds any overlap.
      if (i != 0 && std::uint64_t{items_[i - 1]->rva} + items_[i - 1]->size > item.rva)
        ThrowBrokenResource(label_, "two resources overlap");
      oldEnd = std::max<std::uint64_t>(oldEnd, std::uint64_t{item.rva} + item.size);
    }
    oldDataEnd_ = AlignUp(oldEnd, kDataAlignment);
    // The old data, padded to 8, must reach the section's virtual end; anything after it would be
    // overwritten by the zero fill in PatchTables.
    if (std::uint64_t{section_.virtualAddress} + section_.virtualSize > oldDataEnd_)
      ThrowBrokenResource(label_, "unknown bytes follow the last resource");

    dataStart_ = items_.front()->rva;
    newRva_.resize(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
      while ((dataStart_ + area_.size()) % kDataAlignment != 0) area_.push_back(0);
      newRva_[i] = static_cast<std::uint32_t>(dataStart_ + area_.size());
      if (items_[i] == &replaced_) {
        area_.insert(area_.end(), newData.begin(), newData.end());
      } else {
        // Other items are copied from the image as they stand, before anything is written back.
        const std::size_t from = *FileOffsetOfRva(image_, headers_, items_[i]->rva, items_[i]->size);
        area_.insert(area_.end(), image_.begin() + from, image_.begin() + from + items_[i]->size);
      }
    }
  }

  // The data in place, each data entry pointing at its item's new place,
  // and the section's and the directory's sizes following the data's end,
  // as the linker writes them.
  void PatchTables(std::size_t newDataSize, std::uint32_t growth) {
    // dataStart_ lies inside the section, so its file offset is the same distance past
    // pointerToRawData.
    const std::size_t dataFrom = section_.pointerToRawData + (dataStart_ - section_.virtualAddress);
    const std::size_t rawEnd = std::size_t{section_.pointerToRawData} + section_.sizeOfRawData + growth;
    // Zeroes from the data's start to the grown raw end first, so bytes of a longer old run do not
    // remain behind a shorter new one.
    std::fill(image_.begin() + static_cast<std::ptrdiff_t>(dataFrom), image_.begin() + static_cast<std::ptrdiff_t>(rawEnd),
              0);
    std::copy(area_.begin(), area_.end(), image_.begin() + static_cast<std::ptrdiff_t>(dataFrom));
    for (std::size_t i = 0; i < items_.size(); ++i) {
      // Each data entry gets its item's new address, and a size that changes only for the replaced
      // item.
      Write32(image_, items_[i]->entryOffset, newRva_[i]);
      Write32(image_, items_[i]->entryOffset + 4,
              items_[i] == &replaced_ ? static_cast<std::uint32_t>(newDataSize) : items_[i]->size);
    }
    // The new virtual size ends exactly at the run's end, without file alignment.
    const std::uint32_t newEnd = static_cast<std::uint32_t>(dataStart_ + area_.size());
    const std::size_t sectionIndex = static_cast<std::size_t>(&section_ - headers_.sections.data());
    Write32(image_, headers_.sectionTableOffset + pe::kSectionHeaderSize * sectionIndex + pe::kSecVirtualSize,
            newEnd - section_.virtualAddress);
    const DataDirectory directory = ReadDataDirectory(image_, headers_, kResourceDirectory);
    // The directory's size is moved only when the directory ended within the old data; one
    // reaching further is left as it is.
    if (std::uint64_t{directory.rva} + directory.size <= oldDataEnd_)
      Write32(image_, headers_.dataDirectoryOffset + pe::kDirectoryEntrySize * kResourceDirectory + pe::kDirectorySize,
              newEnd - directory.rva);
  }

  std::vector<std::uint8_t>& image_;
  const PeHeaders& headers_;
  const PeSection& section_;
  const ResourceItem& replaced_;
  const std::string& label_;
  std::vector<const ResourceItem*> items_;
  std::uint32_t dataStart_ = 0;
  std::uint64_t oldDataEnd_ = 0;
  std::vector<std::uint8_t> area_;
  std::vector<std::uint32_t> newRva_;
};

}  // namespace

void ReplaceResourceData(std::vector<std::uint8_t>& image, const PeHeaders& headers, const ResourceTree& tree,
                         const ResourceItem& replaced, std::span<const std::uint8_t> newData,
                         const std::string& label) {
  ResourceDataWriter(image, headers, tree, replaced, label).Write(newData);
}
