/*
 * Walks the resource directory recursively from its root table. Every table, entry array, name
 * string and data entry goes through At, which maps an offset from the directory's start to a file
 * offset inside the resource section and pushes structuresEnd past it. Data entries at level 2
 * become items carrying the type and name keys gathered on the way down.
 */
#include "ResourceTree.h"

#include <algorithm>
#include <set>

#include "PackError.h"
#include "PeLayout.h"

namespace {

using pe::Read16;
using pe::Read32;

class TreeReader {
 public:
  TreeReader(std::span<const std::uint8_t> image, const PeHeaders& headers, const std::string& label)
      : image_(image), headers_(headers), label_(label) {}

  std::optional<ResourceTree> Read() {
    const DataDirectory directory = ReadDataDirectory(image_, headers_, kResourceDirectory);
    // An image without a resource directory is not an error.
    if (directory.rva == 0 || directory.size == 0) return std::nullopt;
    tree_.section = headers_.SectionAt(directory.rva);
    if (tree_.section == nullptr) ThrowBrokenResource(label_, "the resource directory lies outside every section");
    tree_.baseRva = directory.rva;
    ReadDirectory(0, 0, 0, 0);
    return std::move(tree_);
  }

 private:
  // File offset of `size` bytes at `offset` from the directory's start.
  std::size_t At(std::uint64_t offset, std::uint32_t size) {
    const std::uint64_t rva = std::uint64_t{tree_.baseRva} + offset;
    std::optional<std::size_t> file;
    // An address that would pass 32 bits gets no file offset and fails the check below.
    if (rva + size <= 0xFFFFFFFFu) file = FileOffsetOfRva(image_, headers_, static_cast<std::uint32_t>(rva), size);
    if (!file || headers_.SectionAt(static_cast<std::uint32_t>(rva)) != tree_.section)
      ThrowBrokenResource(label_, "a table lies outside the resource section");
    tree_.structuresEnd = std::max<std::uint32_t>(tree_.structuresEnd, static_cast<std::uint32_t>(rva + size));
    return *file;
  }

  void ReadDirectory(std::uint32_t offset, int level, std::uint32_t type, std::uint32_t name) {
    // Recording each table's offset stops loops and tables shared by two entries.
    if (!visited_.insert(offset).second) ThrowBrokenResource(label_, "a directory table is reached twice");
    const std::size_t table = At(offset, 16);
    // The named and the numbered entry counts are summed; each entry takes 8 bytes.
    const std::uint32_t count = std::uint32_t{Read16(image_, table + 12)} + Read16(image_, table + 14);
    const std::size_t entries = At(std::uint64_t{offset} + 16, 8 * count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t id = Read32(image_, entries + 8 * i);
      const std::uint32_t target = Read32(image_, entries + 8 * i + 4);
      std::uint32_t key = id;
      if (id & 0x80000000u) {
        const std::size_t string = At(id & 0x7FFFFFFFu, 2);
        // A name string is a 16-bit length followed by that many 16-bit characters, and both are
        // checked; any named key becomes 0xFFFFFFFF.
        At(std::uint64_t{id & 0x7FFFFFFFu} + 2, 2u * Read16(image_, string));
        key = 0xFFFFFFFFu;
      }
      const bool isDirectory = (target & 0x80000000u) != 0;
      // Levels 0 and 1 must point at tables, level 2 at data entries.
      if (isDirectory != (level < 2)) ThrowBrokenResource(label_, "the directory is not three levels deep");
      if (isDirectory) {
        // Going down from level 0 fixes the type, from level 1 the name.
        ReadDirectory(target & 0x7FFFFFFFu, level + 1, level == 0 ? key : type, level == 1 ? key : name);
        continue;
      }
      const std::size_t entry = At(target, 16);
      // A data entry starts with the data's address and then its size.
      tree_.items.push_back({entry, Read32(image_, entry), Read32(image_, entry + 4), type, name});
    }
  }

  std::span<const std::uint8_t> image_;
  const PeHeaders& headers_;
  const std::string& label_;
  ResourceTree tree_;
  std::set<std::uint32_t> visited_;
};

}  // namespace

const ResourceItem* ResourceTree::Find(std::uint32_t type, std::uint32_t name) const {
  for (const ResourceItem& item : items)
    if (item.type == type && item.name == name) return &item;
  return nullptr;
}

std::optional<ResourceTree> ReadResourceTree(std::span<const std::uint8_t> image, const PeHeaders& headers,
                                             const std::string& label) {
  return TreeReader(image, headers, label).Read();
}

void ThrowBrokenResource(const std::string& label, const std::string& why) {
  throw PackError(label + ": the resource data is broken: " + why);
}
