#pragma once
// The few file-system calls quenta-pack makes, for Linux and for Windows.
// Text in and out is UTF-8 on both systems: paths go through the
// file system's own Unicode names (on Windows the wide-character calls), so a
// name reaches code page 1252 only through our own exact conversion and is
// never best-fit mapped by the system's ANSI code page.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

// A path from UTF-8 text, and UTF-8 text from a path ("/" kept on Linux, "\"
// on Windows; the generic form uses "/" on both).
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8Of(const std::filesystem::path& path);
std::string GenericUtf8Of(const std::filesystem::path& path);

// Throws a PackError whose message is `what` followed by the system's text
// for the last failed call (errno, or GetLastError on Windows).
[[noreturn]] void ThrowSystemError(const std::string& what);

// A read-only view of part of a file; empty when the part is empty.
class MappedView {
 public:
  MappedView() = default;
  MappedView(MappedView&& other) noexcept
      : bytes_(std::exchange(other.bytes_, nullptr)),
        base_(std::exchange(other.base_, nullptr)),
        length_(std::exchange(other.length_, 0)) {}
  // The view given up ends with `other`.
  MappedView& operator=(MappedView&& other) noexcept {
    std::swap(bytes_, other.bytes_);
    std::swap(base_, other.base_);
    std::swap(length_, other.length_);
    return *this;
  }
  ~MappedView();  // unmaps, the one part each system does its own way
  const std::uint8_t* Bytes() const { return bytes_; }

 private:
  friend class InputFile;
  const std::uint8_t* bytes_ = nullptr;
  void* base_ = nullptr;  // the mapping as the system gave it
  std::size_t length_ = 0;
};

// A file opened for reading.
class InputFile {
 public:
  // Opens `path`. Throws PackError (naming `label`) when it cannot be opened
  // or is not a regular file.
  InputFile(const std::filesystem::path& path, const std::string& label);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::uint64_t Size() const { return size_; }
  // Sequential: every page is read in at once (Linux), for copying it all;
  // OnDemand: pages are read when touched.
  enum class Access { Sequential, OnDemand };
  // Maps `length` bytes from `offset` (a multiple of 65,536). Throws
  // PackError. On Linux a file that shrinks under the view raises SIGBUS
  // when read (OutputFile turns it into a clean failure); Windows refuses to
  // shorten a file while a view of it exists.
  MappedView Map(std::uint64_t offset, std::size_t length, Access access) const;

 private:
  std::string label_;
  std::intptr_t handle_ = -1;
  std::intptr_t mapping_ = 0;  // Windows: the file mapping object
  std::uint64_t size_ = 0;
};

// Creates `path`, which must not exist, holding `size` bytes from `data`.
// Throws PackError; a file that could not be written completely is removed.
void WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

// True when `a` and `b` both exist and are the same file or folder, under
// whatever names, links or letter case (the file system's own identity:
// device and inode, or volume and file index). False when either is missing.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// True when stderr is a terminal (a console on Windows).
bool StderrIsTerminal();
