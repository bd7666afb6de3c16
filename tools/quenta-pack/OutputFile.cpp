/*
 * Writes a file under a name that mkstemp makes next to its destination, and renames it into place
 * in commit. write appends every byte, and writeAt overwrites bytes already written at an offset.
 * commit must come last, because it closes the descriptor. The destructor closes any descriptor
 * still open and unlinks the temporary file unless commit ran to the end.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "PackError.h"

OutputFile::OutputFile(const std::filesystem::path& destination) : destination_(destination) {
  std::string name = destination.string() + ".tmp-XXXXXX";
  // mkstemp fills in the six X characters in place, so afterwards name holds the real path.
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) ThrowSystemError("cannot create \"" + name + "\"");
  temporary_ = name;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  // This also covers a commit that threw after it had closed the file.
  if (!committed_) ::unlink(temporary_.c_str());
}

void OutputFile::write(const std::uint8_t* data, std::size_t size) {
  while (size != 0) {
    const ssize_t written = ::write(fd_, data, size);
    // A write interrupted by a signal is retried. A return of zero counts as failure, so the loop
    // cannot spin forever.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) ThrowSystemError("cannot write \"" + temporary_.string() + "\"");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void OutputFile::writeAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  // A short pwrite counts as failure and is not retried.
  if (::pwrite(fd_, data, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size))
    ThrowSystemError("cannot write \"" + temporary_.string() + "\"");
}

void OutputFile::commit() {
  // mkstemp creates 0600; a packed program is executable for whoever the umask allows.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd_, 0777 & ~mask) != 0) ThrowSystemError("cannot set the mode of \"" + temporary_.string() + "\"");
  const int fd = fd_;
  // fd_ is cleared before close, so the destructor never closes the descriptor a second time, even
  // when close fails.
  fd_ = -1;
  if (::close(fd) != 0) ThrowSystemError("cannot write \"" + temporary_.string() + "\"");
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0)
    ThrowSystemError("cannot rename \"" + temporary_.string() + "\" to \"" + destination_.string() + "\"");
  committed_ = true;
}
