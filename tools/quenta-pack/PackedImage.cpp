#include "PackedImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Cp1252.h"
#include "PackError.h"

PackedImage::PackedImage(const std::filesystem::path& path) {
  const std::string label = "\"" + path.string() + "\"";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowSystemError("cannot read " + label);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw PackError(label + " is not a readable file");
  }
  size_ = static_cast<std::size_t>(st.st_size);
  if (size_ != 0) {
    void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (mapped == MAP_FAILED) ThrowSystemError("cannot map " + label);
    data_ = static_cast<const std::uint8_t*>(mapped);
  } else {
    ::close(fd);
  }

  try {
    headers_ = ParsePe32(bytes(), label);
    const PeSection* section = headers_.findSection(PayloadContainer::kImageSectionName);
    if (section == nullptr) return;
    hasSection_ = true;
    // The block is what the loader would map, limited to the bytes present.
    const std::uint64_t start = section->pointerToRawData;
    const std::uint64_t end = std::min<std::uint64_t>(
        {start + section->sizeOfRawData, start + section->virtualSize, std::uint64_t{size_}});
    if (start >= end) throw PackError(label + ": the .payload section has no bytes in the file");
    const std::uint8_t* block = data_ + start;
    const std::size_t blockSize = static_cast<std::size_t>(end - start);
    if (blockSize < sizeof PayloadContainer::kMagic ||
        std::memcmp(block, PayloadContainer::kMagic, sizeof PayloadContainer::kMagic) != 0)
      throw PackError(label + ": the .payload section does not hold a payload container");
    std::string reason;
    if (!PayloadContainer::Open(block, blockSize, container_, reason))
      throw PackError(label + ": " + Cp1252ToUtf8(reason));
    std::memcpy(&capacity_, block + PayloadContainer::kCapacityOffset, 4);
    dataFileOffset_ = start + PayloadContainer::kDataOffset;
  } catch (...) {
    if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    throw;
  }
}

PackedImage::~PackedImage() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
}
