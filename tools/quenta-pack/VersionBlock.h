#pragma once
// The data of a version resource as a tree of nodes (VS_VERSION_INFO, its
// StringFileInfo tables and VarFileInfo), parsed and written back.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One node of the version block: a key, a value and child nodes, each node
// starting on a 32-bit boundary.
struct VersionNode {
  std::u16string key;
  std::uint16_t valueLength = 0;  // as stored: bytes for binary values, characters for text
  std::uint16_t type = 0;         // 0 binary, 1 text
  std::vector<std::uint8_t> value;
  std::vector<VersionNode> children;
};

// Parses the version block `block`. Its root is "VS_VERSION_INFO" with the
// fixed file information as its value. Throws PackError naming `label` when a
// node's length, key or value does not fit, or the root is not as above.
// Never reads outside `block`.
VersionNode ParseVersionBlock(std::span<const std::uint8_t> block, const std::string& label);

// The bytes of the version block with root `root`, each node's length written
// anew. Throws PackError when a node would exceed 65535 bytes.
std::vector<std::uint8_t> SerializeVersionBlock(const VersionNode& root);
