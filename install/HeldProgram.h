#pragma once
// A program the Updater wrote and is about to start is held against every
// writer from the check of its bytes until it has started, so what starts is
// what the payload carries.
#include <cstdint>
#include <memory>
#include <string>

#include "payload/PayloadContainer.h"
#include "platform/FileSystem.h"

struct HeldProgram {
  std::unique_ptr<platform::File> file;  // null when refused; closing it lets writers in again
  platform::Error error = platform::kErrorSuccess;
};

// The checksum entry `index` must have: the stored one, or the entry's own
// when the payload carries no checksum record.
std::uint32_t EntryChecksum(const PayloadContainer& payload, std::uint32_t index);

// Opens `path` for reading without write or delete sharing and reads it
// through. Refused with the open's or read's error, or with kErrorCrc when
// its CRC32C is not `checksum` (the file changed after it was written).
HeldProgram HoldProgram(platform::FileSystem& files, const std::string& path, std::uint32_t checksum);
