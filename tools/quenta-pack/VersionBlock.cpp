/*
 * Reads a version resource block into a tree of VersionNode and writes such a tree back to bytes.
 * VersionParser walks the block recursively: each node is a 6-byte header (length, value length,
 * type), a NUL-ended UTF-16 key, a value on a 4-byte boundary, then children on 4-byte boundaries
 * until the node's length runs out. The kind passed to each node decides how its value is measured
 * and what kind its children get. Serialize writes a header placeholder first and fills in the
 * length once the children are written.
 */
#include "VersionBlock.h"

#include <algorithm>

#include "PackError.h"
#include "PeLayout.h"
#include "ResourceTree.h"

namespace {

// The signature that VS_FIXEDFILEINFO starts with, checked in the root's value.
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
// Byte size of VS_FIXEDFILEINFO, the only root value accepted.
constexpr std::size_t kFixedInfoSize = 52;

using pe::AlignUp;
using pe::Read16;
using pe::Read32;
using pe::Write16;

enum class NodeKind { Root, Info, Table, Leaf };

class VersionParser {
 public:
  VersionParser(std::span<const std::uint8_t> block, const std::string& label) : block_(block), label_(label) {}

  VersionNode Parse(std::size_t start, std::size_t limit, NodeKind kind) {
    if (start + 6 > limit) ThrowBrokenResource(label_, "a version node is cut short");
    const std::uint16_t length = Read16(block_, start);
    // A length of at least 6 also guarantees that the child loop below moves forward; a length of
    // 0 would leave the next child at the same offset forever.
    if (length < 6 || start + length > limit) ThrowBrokenResource(label_, "a version node has a wrong length");
    const std::size_t end = start + length;
    VersionNode node;
    node.valueLength = Read16(block_, start + 2);
    node.type = Read16(block_, start + 4);
    std::size_t pos = start + 6;
    for (;; pos += 2) {
      if (pos + 2 > end) ThrowBrokenResource(label_, "a version key has no end");
      const char16_t c = Read16(block_, pos);
      if (c == 0) break;
      node.key += c;
    }
    // Clamped to the node's end, so a key that ends at the node's end gives an empty value.
    // Example: the root key "VS_VERSION_INFO" has 15 characters, so its NUL sits at 36, and
    // AlignUp(38, 4) puts the value at 40.
    const std::size_t valueStart = std::min<std::size_t>(AlignUp(pos + 2, 4), end);
    // A leaf's value runs to the node's end whatever valueLength says, so its bytes are kept as
    // stored.
    if (kind == NodeKind::Leaf) {
      node.value.assign(block_.begin() + valueStart, block_.begin() + end);
      return node;
    }
    // Text values count UTF-16 characters, so type 1 doubles the count: valueLength 8 means 16
    // bytes.
    const std::size_t valueBytes = node.type == 1 ? 2u * node.valueLength : node.valueLength;
    if (valueStart + valueBytes > end) ThrowBrokenResource(label_, "a version value is cut short");
    node.value.assign(block_.begin() + valueStart, block_.begin() + valueStart + valueBytes);
    // The root's children are info nodes, StringFileInfo's children are tables, and everything
    // deeper, including VarFileInfo's children, is a leaf.
    NodeKind childKind = NodeKind::Leaf;
    if (kind == NodeKind::Root) childKind = NodeKind::Info;
    if (kind == NodeKind::Info && node.key == u"StringFileInfo") childKind = NodeKind::Table;
    // Fewer than 6 bytes left before the end can only be padding, so the loop stops there.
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
  // The length is known only after the children are written. valueLength and type are written as
  // the node holds them, never derived from value.size().
  Write16(out, start, static_cast<std::uint16_t>(out.size() - start));
  Write16(out, start + 2, node.valueLength);
  Write16(out, start + 4, node.type);
}

}  // namespace

VersionNode ParseVersionBlock(std::span<const std::uint8_t> block, const std::string& label) {
  VersionNode root = VersionParser(block, label).Parse(0, block.size(), NodeKind::Root);
  // The root must also carry a 52-byte fixed information value that starts with its signature.
  if (root.key != u"VS_VERSION_INFO" || root.value.size() != kFixedInfoSize ||
      Read32(root.value, 0) != kFixedInfoSignature)
    ThrowBrokenResource(label, "the version resource has no fixed file information");
  return root;
}

std::vector<std::uint8_t> SerializeVersionBlock(const VersionNode& root) {
  std::vector<std::uint8_t> block;
  Serialize(root, block);
  return block;
}
