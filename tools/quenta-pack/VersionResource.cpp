#include "VersionResource.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "PackError.h"

// Why the data is laid out again instead of patched in place: the version
// strings of a new release are usually longer than the stub's ("1.0.0.0"),
// and the linker puts the manifest right behind the version data. Padding the
// stub's strings to a fixed width would change what Windows shows as the
// version text. So the version block is rebuilt from its parsed tree and all
// resource data items are written again back to back; the directory tables in
// front of them stay where they are, only the data entries get new addresses
// and sizes.

namespace {

constexpr std::uint32_t kVersionType = 16;
constexpr std::uint32_t kVersionName = 1;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::uint32_t kDataAlignment = 8;  // as the resource compiler aligns each item

std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(Get16(b, at)) | (static_cast<std::uint32_t>(Get16(b, at + 2)) << 16);
}
void Set16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  Set16(b, at, static_cast<std::uint16_t>(v));
  Set16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

[[noreturn]] void Broken(const std::string& label, const std::string& why) {
  throw PackError(label + ": the resource data is broken: " + why);
}

// --- The resource directory -------------------------------------------------

struct ResourceItem {
  std::size_t entryOffset = 0;  // file offset of its data entry
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
  std::uint32_t type = 0;  // 0xFFFFFFFF for a named type
  std::uint32_t name = 0;  // likewise
};

struct ResourceTree {
  const PeSection* section = nullptr;
  std::uint32_t baseRva = 0;
  std::uint32_t structuresEnd = 0;  // RVA just past the last table, data entry or name string
  std::vector<ResourceItem> items;  // in the order of the tables

  const ResourceItem* find(std::uint32_t type, std::uint32_t name) const {
    for (const ResourceItem& item : items)
      if (item.type == type && item.name == name) return &item;
    return nullptr;
  }
};

class TreeReader {
 public:
  TreeReader(std::span<const std::uint8_t> image, const PeHeaders& headers, const std::string& label)
      : image_(image), headers_(headers), label_(label) {}

  std::optional<ResourceTree> read() {
    const DataDirectory directory = ReadDataDirectory(image_, headers_, kResourceDirectory);
    if (directory.rva == 0 || directory.size == 0) return std::nullopt;
    tree_.section = headers_.sectionAt(directory.rva);
    if (tree_.section == nullptr) Broken(label_, "the resource directory lies outside every section");
    tree_.baseRva = directory.rva;
    readDirectory(0, 0, 0, 0);
    return std::move(tree_);
  }

 private:
  // File offset of `size` bytes at `offset` from the directory's start.
  std::size_t at(std::uint64_t offset, std::uint32_t size) {
    const std::uint64_t rva = std::uint64_t{tree_.baseRva} + offset;
    std::optional<std::size_t> file;
    if (rva + size <= 0xFFFFFFFFu) file = FileOffsetOfRva(image_, headers_, static_cast<std::uint32_t>(rva), size);
    if (!file || headers_.sectionAt(static_cast<std::uint32_t>(rva)) != tree_.section)
      Broken(label_, "a table lies outside the resource section");
    tree_.structuresEnd = std::max<std::uint32_t>(tree_.structuresEnd, static_cast<std::uint32_t>(rva + size));
    return *file;
  }

  void readDirectory(std::uint32_t offset, int level, std::uint32_t type, std::uint32_t name) {
    if (!visited_.insert(offset).second) Broken(label_, "a directory table is reached twice");
    const std::size_t table = at(offset, 16);
    const std::uint32_t count = std::uint32_t{Get16(image_, table + 12)} + Get16(image_, table + 14);
    const std::size_t entries = at(std::uint64_t{offset} + 16, 8 * count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t id = Get32(image_, entries + 8 * i);
      const std::uint32_t target = Get32(image_, entries + 8 * i + 4);
      std::uint32_t key = id;
      if (id & 0x80000000u) {
        const std::size_t string = at(id & 0x7FFFFFFFu, 2);
        at(std::uint64_t{id & 0x7FFFFFFFu} + 2, 2u * Get16(image_, string));
        key = 0xFFFFFFFFu;
      }
      const bool isDirectory = (target & 0x80000000u) != 0;
      if (isDirectory != (level < 2)) Broken(label_, "the directory is not three levels deep");
      if (isDirectory) {
        readDirectory(target & 0x7FFFFFFFu, level + 1, level == 0 ? key : type, level == 1 ? key : name);
        continue;
      }
      const std::size_t entry = at(target, 16);
      tree_.items.push_back({entry, Get32(image_, entry), Get32(image_, entry + 4), type, name});
    }
  }

  std::span<const std::uint8_t> image_;
  const PeHeaders& headers_;
  const std::string& label_;
  ResourceTree tree_;
  std::set<std::uint32_t> visited_;
};

// --- The version block --------------------------------------------------------

// One node of the version block: a key, a value and child nodes, each node
// starting on a 32-bit boundary.
struct VersionNode {
  std::u16string key;
  std::uint16_t valueLength = 0;  // as stored: bytes for binary values, characters for text
  std::uint16_t type = 0;         // 0 binary, 1 text
  std::vector<std::uint8_t> value;
  std::vector<VersionNode> children;
};

enum class NodeKind { Root, Info, Table, Leaf };

class VersionParser {
 public:
  VersionParser(std::span<const std::uint8_t> block, const std::string& label) : block_(block), label_(label) {}

  VersionNode parse(std::size_t start, std::size_t limit, NodeKind kind) {
    if (start + 6 > limit) Broken(label_, "a version node is cut short");
    const std::uint16_t length = Get16(block_, start);
    if (length < 6 || start + length > limit) Broken(label_, "a version node has a wrong length");
    const std::size_t end = start + length;
    VersionNode node;
    node.valueLength = Get16(block_, start + 2);
    node.type = Get16(block_, start + 4);
    std::size_t pos = start + 6;
    for (;; pos += 2) {
      if (pos + 2 > end) Broken(label_, "a version key has no end");
      const char16_t c = Get16(block_, pos);
      if (c == 0) break;
      node.key += c;
    }
    const std::size_t valueStart = std::min<std::size_t>(AlignUp(pos + 2, 4), end);
    if (kind == NodeKind::Leaf) {
      node.value.assign(block_.begin() + valueStart, block_.begin() + end);
      return node;
    }
    const std::size_t valueBytes = node.type == 1 ? 2u * node.valueLength : node.valueLength;
    if (valueStart + valueBytes > end) Broken(label_, "a version value is cut short");
    node.value.assign(block_.begin() + valueStart, block_.begin() + valueStart + valueBytes);
    NodeKind childKind = NodeKind::Leaf;
    if (kind == NodeKind::Root) childKind = NodeKind::Info;
    if (kind == NodeKind::Info && node.key == u"StringFileInfo") childKind = NodeKind::Table;
    for (std::size_t child = AlignUp(valueStart + valueBytes, 4); child + 6 <= end;) {
      node.children.push_back(parse(child, end, childKind));
      child = AlignUp(child + Get16(block_, child), 4);
    }
    return node;
  }

 private:
  std::span<const std::uint8_t> block_;
  const std::string& label_;
};

void Pad4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

void Serialize(const VersionNode& node, std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + 6);
  for (char16_t c : node.key) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  Pad4(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const VersionNode& child : node.children) {
    Pad4(out);
    Serialize(child, out);
  }
  if (out.size() - start > 0xFFFF) throw PackError("the version resource would exceed 65535 bytes");
  Set16(out, start, static_cast<std::uint16_t>(out.size() - start));
  Set16(out, start + 2, node.valueLength);
  Set16(out, start + 4, node.type);
}

std::string Utf16ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    std::uint32_t c = bytes[i] | (bytes[i + 1] << 8);
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // version texts are in the basic plane
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

FourPartVersion VersionAt(const std::vector<std::uint8_t>& fixed, std::size_t at) {
  const std::uint32_t ms = Get32(fixed, at), ls = Get32(fixed, at + 4);
  return {{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms), static_cast<std::uint16_t>(ls >> 16),
           static_cast<std::uint16_t>(ls)}};
}

VersionNode ParseVersionBlock(std::span<const std::uint8_t> block, const std::string& label) {
  VersionNode root = VersionParser(block, label).parse(0, block.size(), NodeKind::Root);
  if (root.key != u"VS_VERSION_INFO" || root.value.size() != kFixedInfoSize ||
      Get32(root.value, 0) != kFixedInfoSignature)
    Broken(label, "the version resource has no fixed file information");
  return root;
}

const ResourceItem& VersionItem(const ResourceTree& tree, const std::string& label) {
  const ResourceItem* item = tree.find(kVersionType, kVersionName);
  if (item == nullptr) throw PackError(label + " has no version resource to write the version into");
  return *item;
}

}  // namespace

std::string FourPartVersion::text() const {
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]) + "." +
         std::to_string(parts[3]);
}

std::optional<FourPartVersion> ParseVersionText(std::string_view text) {
  FourPartVersion version;
  std::size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part != 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    std::uint32_t value = 0;
    const std::size_t start = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 5)
      value = value * 10 + static_cast<std::uint32_t>(text[pos++] - '0');
    if (pos == start || value > 0xFFFF) return std::nullopt;
    version.parts[part] = static_cast<std::uint16_t>(value);
  }
  if (pos != text.size()) return std::nullopt;
  return version;
}

std::optional<VersionFacts> ReadVersionResource(std::span<const std::uint8_t> image, const PeHeaders& headers,
                                                const std::string& label) {
  const std::optional<ResourceTree> tree = TreeReader(image, headers, label).read();
  if (!tree) return std::nullopt;
  const ResourceItem* item = tree->find(kVersionType, kVersionName);
  if (item == nullptr) return std::nullopt;
  const std::optional<std::size_t> at = FileOffsetOfRva(image, headers, item->rva, item->size);
  if (!at) Broken(label, "the version data lies outside the file");
  const VersionNode root = ParseVersionBlock(image.subspan(*at, item->size), label);

  VersionFacts facts;
  facts.fileVersion = VersionAt(root.value, 8);
  facts.productVersion = VersionAt(root.value, 16);
  for (const VersionNode& info : root.children) {
    if (info.key != u"StringFileInfo" || info.children.empty()) continue;
    for (const VersionNode& text : info.children.front().children) {
      if (text.key == u"FileVersion") facts.fileVersionText = Utf16ToUtf8(text.value);
      if (text.key == u"ProductVersion") facts.productVersionText = Utf16ToUtf8(text.value);
    }
    break;
  }
  return facts;
}

void SetVersionResource(std::vector<std::uint8_t>& stub, const FourPartVersion& version, const std::string& label) {
  const PeHeaders headers = ParsePe32(stub, label);
  if (headers.certificateTableSize != 0)
    throw PackError(label + " is signed: pack the unsigned Updater and sign the packed one");
  std::optional<ResourceTree> tree = TreeReader(stub, headers, label).read();
  if (!tree) throw PackError(label + " has no version resource to write the version into");
  const ResourceItem& versionItem = VersionItem(*tree, label);
  const PeSection& section = *tree->section;
  // The whole section is rewritten, so all of it must be in the file.
  if (std::uint64_t{section.pointerToRawData} + section.sizeOfRawData > stub.size())
    Broken(label, "the resource section lies partly outside the file");

  // The new version block.
  const std::optional<std::size_t> versionAt = FileOffsetOfRva(stub, headers, versionItem.rva, versionItem.size);
  if (!versionAt) Broken(label, "the version data lies outside the file");
  VersionNode root =
      ParseVersionBlock(std::span<const std::uint8_t>(stub).subspan(*versionAt, versionItem.size), label);
  Set32(root.value, 8, version.mostSignificant());
  Set32(root.value, 12, version.leastSignificant());
  Set32(root.value, 16, version.mostSignificant());
  Set32(root.value, 20, version.leastSignificant());
  const std::string text = version.text();
  VersionNode textNode;
  textNode.type = 1;
  textNode.valueLength = static_cast<std::uint16_t>(text.size() + 1);  // characters with the NUL
  for (char c : text) textNode.value.insert(textNode.value.end(), {static_cast<std::uint8_t>(c), 0});
  textNode.value.insert(textNode.value.end(), {0, 0});
  for (VersionNode& info : root.children) {
    if (info.key != u"StringFileInfo") continue;
    for (VersionNode& table : info.children) {
      for (const char16_t* key : {u"FileVersion", u"ProductVersion"}) {
        textNode.key = key;
        const auto found = std::find_if(table.children.begin(), table.children.end(),
                                        [&](const VersionNode& n) { return n.key == key; });
        if (found != table.children.end()) *found = textNode;
        else table.children.push_back(textNode);
      }
    }
  }
  std::vector<std::uint8_t> newVersion;
  Serialize(root, newVersion);

  // Every data item of the section again, back to back from where the first began.
  std::vector<const ResourceItem*> items;
  for (const ResourceItem& item : tree->items) {
    if (headers.sectionAt(item.rva) != &section || !FileOffsetOfRva(stub, headers, item.rva, item.size))
      Broken(label, "a resource lies outside the resource section");
    items.push_back(&item);
  }
  std::sort(items.begin(), items.end(), [](const ResourceItem* a, const ResourceItem* b) { return a->rva < b->rva; });
  const std::uint32_t dataStart = items.front()->rva;
  std::uint64_t oldEnd = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0 && std::uint64_t{items[i - 1]->rva} + items[i - 1]->size > items[i]->rva)
      Broken(label, "two resources overlap");
    oldEnd = std::max<std::uint64_t>(oldEnd, std::uint64_t{items[i]->rva} + items[i]->size);
  }
  if (tree->structuresEnd > dataStart) Broken(label, "the directory tables do not all precede the data");
  if (std::uint64_t{section.virtualAddress} + section.virtualSize > AlignUp(oldEnd, kDataAlignment))
    Broken(label, "unknown bytes follow the last resource");

  std::vector<std::uint8_t> area;
  std::vector<std::uint32_t> newRva(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    while ((dataStart + area.size()) % kDataAlignment != 0) area.push_back(0);
    newRva[i] = static_cast<std::uint32_t>(dataStart + area.size());
    if (items[i] == &versionItem) {
      area.insert(area.end(), newVersion.begin(), newVersion.end());
    } else {
      const std::size_t from = *FileOffsetOfRva(stub, headers, items[i]->rva, items[i]->size);
      area.insert(area.end(), stub.begin() + from, stub.begin() + from + items[i]->size);
    }
  }

  // Room in memory: up to the next section; in the file: the section's raw
  // size, grown by whole file-alignment units when needed.
  const std::uint64_t usedInSection = dataStart - section.virtualAddress + std::uint64_t{area.size()};
  std::uint64_t memoryRoom = 0xFFFFFFFFu;
  for (const PeSection& s : headers.sections)
    if (s.virtualAddress > section.virtualAddress)
      memoryRoom = std::min<std::uint64_t>(memoryRoom, s.virtualAddress - section.virtualAddress);
  if (usedInSection > memoryRoom)
    throw PackError(label + ": the resource section has no room in memory for the longer version (" +
                    std::to_string(usedInSection - memoryRoom) + " bytes missing before the next section)");
  std::uint32_t growth = 0;
  if (usedInSection > section.sizeOfRawData) {
    growth = static_cast<std::uint32_t>(AlignUp(usedInSection - section.sizeOfRawData, headers.fileAlignment));
    if (ReadDataDirectory(stub, headers, kDebugDirectory).size != 0)
      throw PackError(label + ": the resource section must grow in the file, but the stub has debug data "
                      "whose file offsets would move; link the stub with -s");
  }

  const std::size_t sectionIndex = static_cast<std::size_t>(&section - headers.sections.data());
  const std::size_t sectionHeader = headers.sectionTableOffset + 40 * sectionIndex;
  const std::size_t rawEnd = std::size_t{section.pointerToRawData} + section.sizeOfRawData;
  if (growth != 0) {
    stub.insert(stub.begin() + static_cast<std::ptrdiff_t>(rawEnd), growth, 0);
    for (std::size_t i = 0; i < headers.sections.size(); ++i) {
      const PeSection& s = headers.sections[i];
      if (s.sizeOfRawData != 0 && s.pointerToRawData >= rawEnd)
        Set32(stub, headers.sectionTableOffset + 40 * i + 20, s.pointerToRawData + growth);
    }
    Set32(stub, sectionHeader + 16, section.sizeOfRawData + growth);
    const std::size_t initializedData = headers.optionalHeaderOffset + 8;
    Set32(stub, initializedData, Get32(stub, initializedData) + growth);
  }
  const std::size_t dataFrom = section.pointerToRawData + (dataStart - section.virtualAddress);
  std::fill(stub.begin() + static_cast<std::ptrdiff_t>(dataFrom),
            stub.begin() + static_cast<std::ptrdiff_t>(rawEnd + growth), 0);
  std::copy(area.begin(), area.end(), stub.begin() + static_cast<std::ptrdiff_t>(dataFrom));
  for (std::size_t i = 0; i < items.size(); ++i) {
    Set32(stub, items[i]->entryOffset, newRva[i]);
    Set32(stub, items[i]->entryOffset + 4, items[i] == &versionItem ? static_cast<std::uint32_t>(newVersion.size())
                                                                     : items[i]->size);
  }
  // The section's and the directory's sizes follow the data's end, as the
  // linker writes them.
  const std::uint32_t newEnd = static_cast<std::uint32_t>(dataStart + area.size());
  Set32(stub, sectionHeader + 8, newEnd - section.virtualAddress);
  const DataDirectory directory = ReadDataDirectory(stub, headers, kResourceDirectory);
  if (std::uint64_t{directory.rva} + directory.size <= AlignUp(oldEnd, kDataAlignment))
    Set32(stub, headers.dataDirectoryOffset + 8 * kResourceDirectory + 4, newEnd - directory.rva);
}
