#pragma once
// A packed Updater opened for reading: the file mapped read-only and its
// payload container read through the Updater's own reader.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "PeImage.h"
#include "SystemFiles.h"
#include "payload/PayloadContainer.h"

class PackedImage {
 public:
  // Maps `path` and opens its container. An image without a payload section
  // has an empty container (HasSection() false). Throws PackError when the
  // file cannot be read, is not PE32, or its container is broken (with the
  // Updater's own reason).
  explicit PackedImage(const std::filesystem::path& path);
  PackedImage(const PackedImage&) = delete;
  PackedImage& operator=(const PackedImage&) = delete;

  const PayloadContainer& Container() const { return container_; }
  bool HasSection() const { return hasSection_; }
  // The capacity field (0 without a section).
  std::uint32_t Capacity() const { return capacity_; }
  // File offset of the data area (0 without a section).
  std::uint64_t DataFileOffset() const { return dataFileOffset_; }
  const PeHeaders& Headers() const { return headers_; }
  std::span<const std::uint8_t> Bytes() const { return {data_, size_}; }

 private:
  std::unique_ptr<InputFile> file_;
  MappedView view_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  PeHeaders headers_;
  PayloadContainer container_;
  bool hasSection_ = false;
  std::uint32_t capacity_ = 0;
  std::uint64_t dataFileOffset_ = 0;
};
