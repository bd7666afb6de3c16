/*
 * The Linux side of SystemFiles.h. Paths are the system's byte names used as they are, and error
 * messages take their text from strerror(errno). Input files are read through mmap, and output
 * files are created exclusively and filled with write().
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "PackError.h"
#include "SystemFiles.h"

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(utf8); }
std::string Utf8Of(const std::filesystem::path& path) { return path.string(); }
std::string GenericUtf8Of(const std::filesystem::path& path) { return path.generic_string(); }

// errno is read when the message is built, so callers that close or unlink in between save and
// restore it first, as WriteNewFile does.
void ThrowSystemError(const std::string& what) { throw PackError(what + ": " + std::strerror(errno)); }

MappedView::~MappedView() {
  if (base_ != nullptr) ::munmap(base_, length_);
}

InputFile::InputFile(const std::filesystem::path& path, const std::string& label) : label_(label) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) ThrowSystemError("cannot read " + label);
  handle_ = fd;
  struct stat st {};
  // The descriptor is closed here because a constructor that throws never runs its destructor.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw PackError(label + " is not a readable file");
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() { ::close(static_cast<int>(handle_)); }

MappedView InputFile::Map(std::uint64_t offset, std::size_t length, Access access) const {
  MappedView view;
  // mmap refuses a zero length, so an empty part gives an empty view without a call.
  if (length == 0) return view;
  // MAP_POPULATE maps the whole window in one go instead of a fault per page.
  const int populate = access == Access::Sequential ? MAP_POPULATE : 0;
  // The offset goes straight to mmap, which needs a multiple of the page size; a multiple of
  // 65,536 is one for 4 KiB, 16 KiB and 64 KiB pages.
  void* data = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | populate, static_cast<int>(handle_),
                      static_cast<off_t>(offset));
  if (data == MAP_FAILED) ThrowSystemError("cannot map " + label_);
  view.base_ = data;
  view.bytes_ = static_cast<const std::uint8_t*>(data);
  view.length_ = length;
  return view;
}

void WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  const std::string label = "\"" + path.string() + "\"";
  // O_EXCL makes creation fail when the file exists, so an existing file is never overwritten.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) ThrowSystemError("cannot create " + label);
  std::size_t done = 0;
  // write may store fewer bytes than asked, so the loop continues from where it stopped.
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // close and unlink may overwrite errno, so the write's error is kept for the message.
      const int error = errno;
      ::close(fd);
      ::unlink(path.c_str());
      errno = error;
      ThrowSystemError("cannot write " + label);
    }
    done += static_cast<std::size_t>(n);
  }
  // A failing close counts as a failed write and removes the file as well.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(path.c_str());
    errno = error;
    ThrowSystemError("cannot write " + label);
  }
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat first {}, second {};
  // stat follows symbolic links, so a link and its target compare equal.
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
