#pragma once
// The resource directory of a 32-bit Windows image: its three levels of
// tables read into a list of data items, so a writer can move the items
// without knowing the tables' layout.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "PeImage.h"

// One data item: where its data entry lies in the file and what it points at.
struct ResourceItem {
  std::size_t entryOffset = 0;  // file offset of its data entry
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
  std::uint32_t type = 0;  // 0xFFFFFFFF for a named type
  std::uint32_t name = 0;  // likewise
};

struct ResourceTree {
  const PeSection* section = nullptr;  // the section holding the directory
  std::uint32_t baseRva = 0;
  std::uint32_t structuresEnd = 0;  // RVA just past the last table, data entry or name string
  std::vector<ResourceItem> items;  // in the order of the tables

  // The first item of type `type` and name `name` (any language), or nullptr.
  const ResourceItem* Find(std::uint32_t type, std::uint32_t name) const;
};

// Reads the resource directory of `image` with the parsed `headers`. None when
// the image has no resource directory. Throws PackError naming `label` when a
// table lies outside the directory's section, a table is reached twice or the
// directory is not three levels deep. Never reads outside `image`.
std::optional<ResourceTree> ReadResourceTree(std::span<const std::uint8_t> image, const PeHeaders& headers,
                                             const std::string& label);

// Throws the PackError for broken resource data in `label`, saying `why`.
[[noreturn]] void ThrowBrokenResource(const std::string& label, const std::string& why);
