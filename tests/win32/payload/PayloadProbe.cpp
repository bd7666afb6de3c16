// Test program: reports the payload container found in its own image, one
// line an entry ("index<TAB>size<TAB>crc32<TAB>name", the name in code page
// 1252), so a driver can compare it with the packed folder. Exit code 0 when
// the container opens and its data matches its checksums (read back as the
// start-up does), 3 with "refused: <reason>" when it is refused.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/win32/ImagePayload.h"

namespace {

// CRC-32 as zlib computes it, over the entry's bytes in place.
std::uint32_t Crc32(const std::uint8_t* data, std::uint32_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint32_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

int main() {
  const OpenedPayload opened = platform::OpenImagePayload();
  const std::string refusal = opened.Refused() ? opened.refusal : CheckPayloadData(opened);
  if (!refusal.empty()) {
    std::printf("refused: %s\n", refusal.c_str());
    return 3;
  }
  const PayloadContainer& payload = opened.container;
  std::printf("count %u total %u\n", payload.EntryCount(), payload.TotalSize());
  for (const PayloadEntry entry : payload)
    std::printf("%u\t%u\t%08x\t%.*s\n", entry.index, entry.size, Crc32(entry.data, entry.size),
                static_cast<int>(entry.name.size()), entry.name.data());
  return 0;
}
