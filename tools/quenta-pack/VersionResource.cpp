#include "VersionResource.h"

#include <algorithm>

#include "PackError.h"
#include "PeLayout.h"
#include "ResourceDataWriter.h"
#include "ResourceTree.h"
#include "VersionBlock.h"
#include "payload/TextCodes.h"

// Why the data is laid out again instead of patched in place: the version
// strings of a new release are usually longer than the stub's ("1.0.0.0"),
// and the linker puts the manifest right behind the version data. Padding the
// stub's strings to a fixed width would change what Windows shows as the
// version text. So the version block is rebuilt from its parsed tree and all
// resource data items are written again back to back (ResourceDataWriter).

namespace {

constexpr std::uint32_t kVersionType = 16;
constexpr std::uint32_t kVersionName = 1;

using pe::Read32;
using pe::Write32;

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
  return SerializeVersionBlock(root);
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
  const std::optional<ResourceTree> tree = ReadResourceTree(image, headers, label);
  if (!tree) return std::nullopt;
  const ResourceItem* item = tree->Find(kVersionType, kVersionName);
  if (item == nullptr) return std::nullopt;
  const std::optional<std::size_t> at = FileOffsetOfRva(image, headers, item->rva, item->size);
  if (!at) ThrowBrokenResource(label, "the version data lies outside the file");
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
  const std::optional<ResourceTree> tree = ReadResourceTree(stub, headers, label);
  const ResourceItem* versionItem = tree ? tree->Find(kVersionType, kVersionName) : nullptr;
  if (versionItem == nullptr) throw PackError(label + " has no version resource to write the version into");
  const PeSection& section = *tree->section;
  // The whole section is rewritten, so all of it must be in the file.
  if (std::uint64_t{section.pointerToRawData} + section.sizeOfRawData > stub.size())
    ThrowBrokenResource(label, "the resource section lies partly outside the file");
  const std::optional<std::size_t> versionAt = FileOffsetOfRva(stub, headers, versionItem->rva, versionItem->size);
  if (!versionAt) ThrowBrokenResource(label, "the version data lies outside the file");

  const std::vector<std::uint8_t> newVersion =
      BuildVersionBlock(std::span<const std::uint8_t>(stub).subspan(*versionAt, versionItem->size), version, label);
  ReplaceResourceData(stub, headers, *tree, *versionItem, newVersion, label);
}
