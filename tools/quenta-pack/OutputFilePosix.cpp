#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstring>
#include <string>

#include "PackError.h"
#include "SystemFiles.h"

namespace {

// The one temporary file a run writes, for the signal handler: Ctrl-C, a
// kill, or SIGBUS from a source file that shrinks under its mapping must not
// leave a partial file behind. File-scope because a handler has no context.
char s_temporaryPath[4096];
volatile std::sig_atomic_t s_temporaryArmed = 0;
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGBUS};

void RemoveTemporaryAndDie(int signal) {
  if (s_temporaryArmed) ::unlink(s_temporaryPath);
  if (signal == SIGBUS) {
    static const char message[] = "quenta-pack: a source file could not be read or shrank while it was packed\n";
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    ::_exit(1);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void ArmCleanup(const std::string& path) {
  if (path.size() >= sizeof s_temporaryPath) return;  // mkstemp paths this long do not occur in practice
  std::memcpy(s_temporaryPath, path.c_str(), path.size() + 1);
  s_temporaryArmed = 1;
  struct sigaction action {};
  action.sa_handler = RemoveTemporaryAndDie;
  sigemptyset(&action.sa_mask);
  for (int signal : kCleanupSignals) ::sigaction(signal, &action, nullptr);
}

void DisarmCleanup() {
  s_temporaryArmed = 0;
  for (int signal : kCleanupSignals) std::signal(signal, SIG_DFL);
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& destination) : destination_(destination) {
  std::string name = destination.string() + ".tmp-XXXXXX";
  handle_ = ::mkstemp(name.data());
  if (handle_ < 0) ThrowSystemError("cannot create \"" + name + "\"");
  temporary_ = name;
  ArmCleanup(name);
}

OutputFile::~OutputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  if (!committed_) ::unlink(temporary_.c_str());
  DisarmCleanup();
}

void OutputFile::Reserve(std::uint64_t size) {
  // The length stays: the image grows only by what is written.
  [[maybe_unused]] const int ignored =
      ::fallocate(static_cast<int>(handle_), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size));
}

void OutputFile::Write(const std::uint8_t* data, std::size_t size) {
  while (size != 0) {
    const ssize_t written = ::write(static_cast<int>(handle_), data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) ThrowSystemError("cannot write \"" + temporary_.string() + "\"");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void OutputFile::WriteAt(std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
  if (::pwrite(static_cast<int>(handle_), data, size, static_cast<off_t>(offset)) != static_cast<ssize_t>(size))
    ThrowSystemError("cannot write \"" + temporary_.string() + "\"");
}

void OutputFile::Commit() {
  // mkstemp creates 0600; a packed program is executable for whoever the umask allows.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(static_cast<int>(handle_), 0777 & ~mask) != 0) ThrowSystemError("cannot set the mode of \"" + temporary_.string() + "\"");
  const int fd = static_cast<int>(handle_);
  handle_ = -1;
  if (::close(fd) != 0) ThrowSystemError("cannot write \"" + temporary_.string() + "\"");
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0)
    ThrowSystemError("cannot rename \"" + temporary_.string() + "\" to \"" + destination_.string() + "\"");
  committed_ = true;
}
