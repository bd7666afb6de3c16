// Fuzz target: the Updater's container reader, its validation and the
// read-back against the checksum record. Whatever the bytes, Open must either
// refuse or hand out entries whose names and data lie inside the block;
// reading every byte of them lets the address sanitizer catch any that do not.
// The same bytes are also read as a delta image's tables stream: whatever
// expands must pack again into a stream that expands to the same tables. A
// block coded whole (a small delta) is expanded first: its entries then lie
// in the expansion.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "patch/ContainerCoding.h"
#include "payload/NameTests.h"
#include "payload/PackedTables.h"
#include "payload/PayloadContainer.h"

namespace {

void ExpandAndPackAgain(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> tables;
  if (!ExpandTables(data, size, tables)) return;
  if (tables.size() != PayloadContainer::kDataOffset) __builtin_trap();
  const auto again = CompactTables(tables.data());
  std::vector<std::uint8_t> back;
  if (!again || again->size() > kMaxCompactTablesSize || !ExpandTables(again->data(), again->size(), back) ||
      back != tables)
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ExpandAndPackAgain(data, size);
  PayloadContainer container;
  std::string reason;
  if (!container_coding::OpenPayloadBlock(data, size, container, reason)) {
    if (reason.empty() || container.EntryCount() != 0) __builtin_trap();
    return 0;
  }
  const bool coded = size >= sizeof container_coding::kCodedTag &&
                     std::memcmp(data, container_coding::kCodedTag, sizeof container_coding::kCodedTag) == 0;
  std::uint64_t walked = 0;
  unsigned sum = 0;
  for (const PayloadEntry entry : container) {
    std::string why;
    if (!IsSafeEntryName(entry.name, why) || entry.name.size() > PayloadContainer::kMaxNameLength) __builtin_trap();
    if (entry.data != container.Entry(0).data + walked) __builtin_trap();
    if (!coded && entry.data != data + container.DataOffset() + walked) __builtin_trap();
    for (std::uint32_t i = 0; i < entry.size; ++i) sum += entry.data[i];
    walked += entry.size;
    const PayloadEntry direct = container.Entry(entry.index);
    if (direct.data != entry.data || direct.size != entry.size || direct.name != entry.name) __builtin_trap();
  }
  if (walked != container.TotalSize()) __builtin_trap();
  // The read-back reads the same bytes again; a refusal must say why.
  std::string damaged;
  if (!container.CheckChecksums(damaged) && damaged.empty()) __builtin_trap();
  return static_cast<int>(sum & 0);
}
