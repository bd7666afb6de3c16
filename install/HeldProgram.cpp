/*
 * Gives the checksum a payload entry must have and holds a just-written program open for reading
 * while its bytes are summed. HoldProgram shares the file for reading only, so no writer or
 * deleter gets in until the returned handle closes. The check succeeds only when the sum equals
 * the one EntryChecksum supplied.
 */
#include "install/HeldProgram.h"

#include <vector>

#include "payload/Crc32c.h"

namespace {

constexpr std::uint32_t kReadChunk = 64 * 1024;

}  // namespace

std::uint32_t EntryChecksum(const PayloadContainer& payload, std::uint32_t index) {
  // With a checksum record in the expected format the stored sum is used; otherwise it is computed
  // from the entry's bytes.
  if (payload.ChecksumFormat() == PayloadContainer::kChecksumFormat) return payload.StoredChecksum(index);
  const PayloadEntry entry = payload.Entry(index);
  return Crc32c(entry.data, entry.size);
}

HeldProgram HoldProgram(platform::FileSystem& files, const std::string& path, std::uint32_t checksum) {
  platform::OpenResult opened =
      files.Open(path, platform::kGenericRead, platform::kFileShareRead, platform::kOpenExisting);
  if (!opened.file) return {nullptr, opened.error};
  std::vector<std::uint8_t> chunk(kReadChunk);
  std::uint32_t crc = 0;
  for (;;) {
    std::uint32_t read = 0;
    if (const platform::Error error = opened.file->Read(chunk.data(), kReadChunk, read)) return {nullptr, error};
    // A zero-byte read marks the end; an empty file sums to 0.
    if (read == 0) break;
    crc = Crc32c(chunk.data(), read, crc);
  }
  // A mismatch drops the handle and reports kErrorCrc.
  if (crc != checksum) return {nullptr, platform::kErrorCrc};
  return {std::move(opened.file), platform::kErrorSuccess};
}
