#pragma once
// A file written under a temporary name next to its destination and renamed
// into place only when complete, so a failure never leaves a partial file.
// OutputFilePosix.cpp and OutputFileWin32.cpp implement it.
#include <cstddef>
#include <cstdint>
#include <filesystem>

class OutputFile {
 public:
  // Creates the temporary file and arranges for SIGINT, SIGTERM, SIGHUP and
  // SIGBUS to remove it. One OutputFile at a time. Throws PackError when the
  // file cannot be created.
  explicit OutputFile(const std::filesystem::path& destination);
  // Removes the temporary file unless Commit() succeeded.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Asks the file system for room for `size` bytes up front, so the writes
  // need not find it piece by piece. Only a hint: where the system cannot,
  // nothing changes (a full disk then shows in Write).
  void Reserve(std::uint64_t size);
  // Appends `size` bytes. Throws PackError on a write error (e.g. disk full).
  void Write(const std::uint8_t* data, std::size_t size);
  // Overwrites bytes already written at `offset`. Throws PackError.
  void WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
  // Closes the file, makes it executable and renames it to the destination.
  // Throws PackError; the temporary file is then removed by the destructor.
  void Commit();

 private:
  std::filesystem::path destination_;
  std::filesystem::path temporary_;
  std::intptr_t handle_ = -1;  // a file descriptor, or a Windows handle
  bool committed_ = false;
};
