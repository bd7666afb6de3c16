#include "VersionResource.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "PackError.h"
#include "PeLayout.h"
#include "payload/TextCodes.h"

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

using pe::AlignUp;
using pe::Read16;
using pe::Read32;
using pe::Write16;
using pe::Write32;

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

  const ResourceItem* Find(std::uint32_t type, std::uint32_t name) const {
    for (const ResourceItem& item : items)
      if (item.type == type && item.name == name) return &item;
    return nullptr;
  }
};

class TreeReader {
 public:
  TreeReader(std::span<const std::uint8_t> image, const PeHeaders& headers, const std::string& label)
      : image_(image), headers_(headers), label_(label) {}

  std::optional<ResourceTree> Read() {
    const DataDirectory directory = ReadDataDirectory(image_, headers_, kResourceDirectory);
    if (directory.rva == 0 || directory.size == 0) return std::nullopt;
    tree_.section = headers_.SectionAt(directory.rva);
    if (tree_.section == nullptr) Broken(label_, "the resource directory lies outside every section");
    tree_.baseRva = directory.rva;
    ReadDirectory(0, 0, 0, 0);
    return std::move(tree_);
  }

 private:
  // File offset of `size` bytes at `offset` from the directory's start.
  std::size_t At(std::uint64_t offset, std::uint32_t size) {
    const std::uint64_t rva = std::uint64_t{tree_.baseRva} + offset;
    std::optional<std::size_t> file;
    if (rva + size <= 0xFFFFFFFFu) file = FileOffsetOfRva(image_, headers_, static_cast<std::uint32_t>(rva), size);
    if (!file || headers_.SectionAt(static_cast<std::uint32_t>(rva)) != tree_.section)
      Broken(label_, "a table lies outside the resource section");
    tree_.structuresEnd = std::max<std::uint32_t>(tree_.structuresEnd, static_cast<std::uint32_t>(rva + size));
    return *file;
  }

  void ReadDirectory(std::uint32_t offset, int level, std::uint32_t type, std::uint32_t name) {
    if (!visited_.insert(offset).second) Broken(label_, "a directory table is reached twice");
    const std::size_t table = At(offset, 16);
    const std::uint32_t count = std::uint32_t{Read16(image_, table + 12)} + Read16(image_, table + 14);
    const std::size_t entries = At(std::uint64_t{offset} + 16, 8 * count);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t id = Read32(image_, entries + 8 * i);
      const std::uint32_t target = Read32(image_, entries + 8 * i + 4);
      std::uint32_t key = id;
      if (id & 0x80000000u) {
        const std::size_t string = At(id & 0x7FFFFFFFu, 2);
        At(std::uint64_t{id & 0x7FFFFFFFu} + 2, 2u * Read16(image_, string));
        key = 0xFFFFFFFFu;
      }
      const bool isDirectory = (target & 0x80000000u) != 0;
      if (isDirectory != (level < 2)) Broken(label_, "the directory is not three levels deep");
      if (isDirectory) {
        ReadDirectory(target & 0x7FFFFFFFu, level + 1, level == 0 ? key : type, level == 1 ? key : name);
        continue;
      }
      const std::size_t entry = At(target, 16);
      tree_.items.push_back({entry, Read32(image_, entry), Read32(image_, entry + 4), type, name});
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

  VersionNode Parse(std::size_t start, std::size_t limit, NodeKind kind) {
    if (start + 6 > limit) Broken(label_, "a version node is cut short");
    const std::uint16_t length = Read16(block_, start);
    if (length < 6 || start + length > limit) Broken(label_, "a version node has a wrong length");
    const std::size_t end = start + length;
    VersionNode node;
    node.valueLength = Read16(block_, start + 2);
    node.type = Read16(block_, start + 4);
    std::size_t pos = start + 6;
    for (;; pos += 2) {
      if (pos + 2 > end) Broken(label_, "a version key has no end");
      const char16_t c = Read16(block_, pos);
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
      node.children.push_back(Parse(child, end, childKind));
      child = AlignUp(child + Read16(block_, child), 4);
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
  Write16(out, start, static_cast<std::uint16_t>(out.size() - start));
  Write16(out, start + 2, node.valueLength);
  Write16(out, start + 4, node.type);
}

std::string Utf16ToUtf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = static_cast<char32_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // version texts are in the basic plane
    AppendUtf8(out, c);
  }
  return out;
}

FourPartVersion VersionAt(const std::vector<std::uint8_t>& fixed, std::size_t at) {
  const std::uint32_t ms = Read32(fixed, at), ls = Read32(fixed, at + 4);
  return {{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms), static_cast<std::uint16_t>(ls >> 16),
           static_cast<std::uint16_t>(ls)}};
}

VersionNode ParseVersionBlock(std::span<const std::uint8_t> block, const std::string& label) {
  VersionNode root = VersionParser(block, label).Parse(0, block.size(), NodeKind::Root);
  if (root.key != u"VS_VERSION_INFO" || root.value.size() != kFixedInfoSize ||
      Read32(root.value, 0) != kFixedInfoSignature)
    Broken(label, "the version resource has no fixed file information");
  return root;
}

const ResourceItem& VersionItem(const ResourceTree& tree, const std::string& label) {
  const ResourceItem* item = tree.Find(kVersionType, kVersionName);
  if (item == nullptr) throw PackError(label + " has no version resource to write the version into");
  return *item;
}

}  // namespace

std::string FourPartVersion::Text() const {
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
  const std::optional<ResourceTree> tree = TreeReader(image, headers, label).Read();
  if (!tree) return std::nullopt;
  const ResourceItem* item = tree->Find(kVersionType, kVersionName);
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

namespace {

// The new version block: the fixed information's file and product version
// and the "FileVersion" and "ProductVersion" texts of every string table.
std::vector<std::uint8_t> BuildVersionBlock(std::span<const std::uint8_t> oldBlock, const FourPartVersion& version,
                                            const std::string& label) {
  VersionNode root = ParseVersionBlock(oldBlock, label);
  Write32(root.value, 8, version.MostSignificant());
  Write32(root.value, 12, version.LeastSignificant());
  Write32(root.value, 16, version.MostSignificant());
  Write32(root.value, 20, version.LeastSignificant());
  const std::string text = version.Text();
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
  std::vector<std::uint8_t> block;
  Serialize(root, block);
  return block;
}

// Writes a new version block into the resource section of a stub: the data
// items laid out again, the section grown in the file when it must, the
// tables patched to the new places.
class VersionWriter {
 public:
  VersionWriter(std::vector<std::uint8_t>& stub, const PeHeaders& headers, const ResourceTree& tree,
                const ResourceItem& versionItem, const std::string& label)
      : stub_(stub), headers_(headers), section_(*tree.section), versionItem_(versionItem), label_(label) {
    for (const ResourceItem& item : tree.items) items_.push_back(&item);
    if (tree.structuresEnd > FirstDataRva()) Broken(label_, "the directory tables do not all precede the data");
  }

  void Write(const std::vector<std::uint8_t>& newVersion) {
    LayOutData(newVersion);
    GrowSection();
    PatchTables(newVersion.size());
  }

 private:
  std::uint32_t FirstDataRva() {
    SortItems();
    return items_.front()->rva;
  }

  void SortItems() {
    std::sort(items_.begin(), items_.end(),
              [](const ResourceItem* a, const ResourceItem* b) { return a->rva < b->rva; });
  }

  // Every data item of the section again, back to back from where the first
  // began, the version block in its place.
  void LayOutData(const std::vector<std::uint8_t>& newVersion) {
    std::uint64_t oldEnd = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const ResourceItem& item = *items_[i];
      if (headers_.SectionAt(item.rva) != &section_ || !FileOffsetOfRva(stub_, headers_, item.rva, item.size))
        Broken(label_, "a resource lies outside the resource section");
      if (i != 0 && std::uint64_t{items_[i - 1]->rva} + items_[i - 1]->size > item.rva)
        Broken(label_, "two resources overlap");
      oldEnd = std::max<std::uint64_t>(oldEnd, std::uint64_t{item.rva} + item.size);
    }
    oldDataEnd_ = AlignUp(oldEnd, kDataAlignment);
    if (std::uint64_t{section_.virtualAddress} + section_.virtualSize > oldDataEnd_)
      Broken(label_, "unknown bytes follow the last resource");

    dataStart_ = items_.front()->rva;
    newRva_.resize(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
      while ((dataStart_ + area_.size()) % kDataAlignment != 0) area_.push_back(0);
      newRva_[i] = static_cast<std::uint32_t>(dataStart_ + area_.size());
      if (items_[i] == &versionItem_) {
        area_.insert(area_.end(), newVersion.begin(), newVersion.end());
      } else {
        const std::size_t from = *FileOffsetOfRva(stub_, headers_, items_[i]->rva, items_[i]->size);
        area_.insert(area_.end(), stub_.begin() + from, stub_.begin() + from + items_[i]->size);
      }
    }
  }

  // Room in memory: up to the next section; in the file: the section's raw
  // size, grown by whole file-alignment units when needed, the sections
  // behind it moved along.
  void GrowSection() {
    const std::uint64_t usedInSection = dataStart_ - section_.virtualAddress + std::uint64_t{area_.size()};
    std::uint64_t memoryRoom = 0xFFFFFFFFu;
    for (const PeSection& s : headers_.sections)
      if (s.virtualAddress > section_.virtualAddress)
        memoryRoom = std::min<std::uint64_t>(memoryRoom, s.virtualAddress - section_.virtualAddress);
    if (usedInSection > memoryRoom)
      throw PackError(label_ + ": the resource section has no room in memory for the longer version (" +
                      std::to_string(usedInSection - memoryRoom) + " bytes missing before the next section)");
    rawEnd_ = std::size_t{section_.pointerToRawData} + section_.sizeOfRawData;
    if (usedInSection <= section_.sizeOfRawData) return;
    growth_ = static_cast<std::uint32_t>(AlignUp(usedInSection - section_.sizeOfRawData, headers_.fileAlignment));
    if (ReadDataDirectory(stub_, headers_, kDebugDirectory).size != 0)
      throw PackError(label_ + ": the resource section must grow in the file, but the stub has debug data "
                      "whose file offsets would move; link the stub with -s");
    stub_.insert(stub_.begin() + static_cast<std::ptrdiff_t>(rawEnd_), growth_, 0);
    for (std::size_t i = 0; i < headers_.sections.size(); ++i) {
      const PeSection& s = headers_.sections[i];
      if (s.sizeOfRawData != 0 && s.pointerToRawData >= rawEnd_)
        Write32(stub_, SectionHeader(i) + pe::kSecPointerToRawData, s.pointerToRawData + growth_);
    }
    Write32(stub_, SectionHeader(SectionIndex()) + pe::kSecSizeOfRawData, section_.sizeOfRawData + growth_);
    const std::size_t initializedData = headers_.optionalHeaderOffset + pe::kOptSizeOfInitializedData;
    Write32(stub_, initializedData, Read32(stub_, initializedData) + growth_);
  }

  // The data in place, each data entry pointing at its item's new place,
  // and the section's and the directory's sizes following the data's end,
  // as the linker writes them.
  void PatchTables(std::size_t newVersionSize) {
    const std::size_t dataFrom = section_.pointerToRawData + (dataStart_ - section_.virtualAddress);
    std::fill(stub_.begin() + static_cast<std::ptrdiff_t>(dataFrom),
              stub_.begin() + static_cast<std::ptrdiff_t>(rawEnd_ + growth_), 0);
    std::copy(area_.begin(), area_.end(), stub_.begin() + static_cast<std::ptrdiff_t>(dataFrom));
    for (std::size_t i = 0; i < items_.size(); ++i) {
      Write32(stub_, items_[i]->entryOffset, newRva_[i]);
      Write32(stub_, items_[i]->entryOffset + 4,
              items_[i] == &versionItem_ ? static_cast<std::uint32_t>(newVersionSize) : items_[i]->size);
    }
    const std::uint32_t newEnd = static_cast<std::uint32_t>(dataStart_ + area_.size());
    Write32(stub_, SectionHeader(SectionIndex()) + pe::kSecVirtualSize, newEnd - section_.virtualAddress);
    const DataDirectory directory = ReadDataDirectory(stub_, headers_, kResourceDirectory);
    if (std::uint64_t{directory.rva} + directory.size <= oldDataEnd_)
      Write32(stub_, headers_.dataDirectoryOffset + pe::kDirectoryEntrySize * kResourceDirectory + pe::kDirectorySize,
              newEnd - directory.rva);
  }

  std::size_t SectionIndex() const { return static_cast<std::size_t>(&section_ - headers_.sections.data()); }
  std::size_t SectionHeader(std::size_t index) const {
    return headers_.sectionTableOffset + pe::kSectionHeaderSize * index;
  }

  std::vector<std::uint8_t>& stub_;
  const PeHeaders& headers_;
  const PeSection& section_;
  const ResourceItem& versionItem_;
  const std::string& label_;
  std::vector<const ResourceItem*> items_;
  std::uint32_t dataStart_ = 0;
  std::uint64_t oldDataEnd_ = 0;
  std::vector<std::uint8_t> area_;
  std::vector<std::uint32_t> newRva_;
  std::size_t rawEnd_ = 0;
  std::uint32_t growth_ = 0;
};

}  // namespace

void SetVersionResource(std::vector<std::uint8_t>& stub, const FourPartVersion& version, const std::string& label) {
  const PeHeaders headers = ParsePe32(stub, label);
  if (headers.certificateTableSize != 0)
    throw PackError(label + " is signed: pack the unsigned Updater and sign the packed one");
  std::optional<ResourceTree> tree = TreeReader(stub, headers, label).Read();
  if (!tree) throw PackError(label + " has no version resource to write the version into");
  const ResourceItem& versionItem = VersionItem(*tree, label);
  const PeSection& section = *tree->section;
  // The whole section is rewritten, so all of it must be in the file.
  if (std::uint64_t{section.pointerToRawData} + section.sizeOfRawData > stub.size())
    Broken(label, "the resource section lies partly outside the file");
  const std::optional<std::size_t> versionAt = FileOffsetOfRva(stub, headers, versionItem.rva, versionItem.size);
  if (!versionAt) Broken(label, "the version data lies outside the file");

  const std::vector<std::uint8_t> newVersion =
      BuildVersionBlock(std::span<const std::uint8_t>(stub).subspan(*versionAt, versionItem.size), version, label);
  VersionWriter(stub, headers, *tree, versionItem, label).Write(newVersion);
}
