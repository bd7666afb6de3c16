/*
 * Builds the run's log lines and picks where the log lives. Write turns each event into one line
 * (control characters escaped, code page 1252 converted to UTF-8, a time stamp in front, CRLF
 * after) and appends it to `pending_` under `mutex_`. FlushLocked moves `pending_` to the file in
 * one write. It opens the file on the first flush unless Open already did. Any failed open or
 * write sets `closed_`, and every later line is dropped. DefaultLogPath and AdminOnlyFolder only
 * build path strings and folders; they share no state with RunLog.
 */
#include "core/RunLog.h"

#include <cstdarg>
#include <memory>

#include "core/TextFormat.h"
#include "payload/TextCodes.h"

namespace {

constexpr std::uint32_t kTempPathChars = 260;

// One line: control characters spelled out, so a box text with its line
// breaks stays one event.
std::string Escaped(std::string_view event) {
  std::string line;
  line.reserve(event.size());
  for (const char c : event) {
    // Unsigned, so bytes 0x80 to 0xFF pass through unchanged to the code page conversion instead
    // of being caught as negative by the `< 0x20` test.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      line += "\\n";
    } else if (c == '\r') {
      line += "\\r";
    } else if (c == '\t') {
      line += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      // For example, byte 0x1B becomes the four characters \x1B.
      line += FormatText("\\x%02X", byte);
    } else {
      line += c;
    }
  }
  return line;
}

std::string Stamp(const platform::LocalTime& t) {
  // Fixed-width fields and a trailing space, so the event text follows the stamp directly.
  return FormatText("%04u-%02u-%02u %02u:%02u:%02u.%03u ", t.year, t.month, t.day, t.hour, t.minute, t.second,
                    t.milliseconds);
}

// Milliseconds since midnight, from the stamp's own reading of the clock.
std::uint32_t MillisecondOfDay(const platform::LocalTime& t) {
  // For example, 01:02:03.004 gives ((1*60+2)*60+3)*1000+4 = 3723004; the largest value, 86399999,
  // fits in 32 bits.
  return ((t.hour * 60u + t.minute) * 60u + t.second) * 1000u + t.milliseconds;
}

}  // namespace

std::string Utf8FromCp1252(std::string_view text) {
  std::string out;
  // An eighth extra is only a capacity guess: each byte of 0x80 and above takes more than one
  // UTF-8 byte.
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    AppendUtf8(out, Cp1252CodePoint(byte));
  }
  return out;
}

std::string DefaultLogPath(platform::System& system) {
  char buffer[kTempPathChars];
  const std::uint32_t length = system.EnvironmentVariable("TEMP", buffer, kTempPathChars);
  // A zero length, or one that fills the whole buffer, is taken as no usable value, so no log is
  // kept.
  if (length == 0 || length >= kTempPathChars) return std::string();
  std::string folder(buffer, length);
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  if (folder.empty()) return std::string();
  return folder + "\\QuentaUpdate.log";
}

std::string DefaultLogPath(platform::Platform& sys, bool elevated) {
  // An elevated run never falls back to TEMP.
  if (!elevated) return DefaultLogPath(sys.system);
  const std::string folder = AdminOnlyFolder(sys);
  return folder.empty() ? std::string() : folder + "\\QuentaUpdate.log";
}

std::string AdminOnlyFolder(platform::Platform& sys) {
  const std::string windows = sys.system.WindowsFolder();
  if (windows.empty()) return std::string();
  const std::string logs = windows + "\\Logs";
  // The result is ignored; a real failure shows up in the next step.
  sys.files.CreateFolder(logs);  // Windows' own, writable by administrators only; it mostly exists
  // An existing folder below it was made by an administrator: nobody else
  // can create one there.
  const std::string folder = logs + "\\QuentaUpdate";
  const platform::Error error = sys.security.CreateAdminOnlyFolder(folder);
  if (error != platform::kErrorSuccess && error != platform::kErrorAlreadyExists) return std::string();
  return folder;
}

RunLog::RunLog(platform::FileSystem& files, platform::System& clock, std::string path)
    : files_(files), clock_(clock), path_(std::move(path)), closed_(path_.empty()) {}

bool RunLog::Open(std::string& problem) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An open file counts as success, and `problem` is left untouched.
  if (file_) return true;
  if (path_.empty()) {
    problem = "kein Pfad";
    return false;
  }
  LogFileOpen opened = OpenLogFile(files_, path_);
  problem = opened.problem;
  file_ = std::move(opened.file);
  // A failed open leaves `started_` false, so the first flush tries once more. `closed_` is
  // cleared either way, so logging resumes even after a give-up or Close.
  started_ = file_ != nullptr;
  closed_ = false;
  return file_ != nullptr;
}

bool RunLog::Reopen(const std::string& path, std::string& problem) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The lock is released before Open because Open takes the same non-recursive mutex.
    path_ = path;
    file_.reset();
    // Clearing `started_` lets a flush open the new path lazily if Open fails.
    started_ = false;
  }
  return Open(problem);
}

void RunLog::Write(std::string_view event) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return;
  const platform::LocalTime now = clock_.LocalTimeNow();
  const std::uint32_t nowMs = MillisecondOfDay(now);
  // The buffer's age is counted from its first line. For example, a first line at 500 ms and
  // another at 1600 ms gives 1100, which is at least 1000, so it flushes.
  if (pending_.empty()) pendingSinceMs_ = nowMs;
  pending_ += Stamp(now);
  pending_ += Utf8FromCp1252(Escaped(event));
  pending_ += "\r\n";
  // A run that is killed keeps what it logged up to a second before. Past
  // midnight the unsigned difference is huge: a second gone as well.
  if (pending_.size() >= kLogFlushBytes || nowMs - pendingSinceMs_ >= kLogFlushMs) FlushLocked();
}

void RunLog::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Formatting happens outside the lock; only Write holds it.
  const std::string event = FormatTextV(format, args);
  va_end(args);
  Write(event);
}

void RunLog::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked();
}

void RunLog::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked();
  closed_ = true;
  // Drops whatever FlushLocked left, for example when the log was already closed.
  pending_.clear();
  file_.reset();
}

void RunLog::FlushLocked() {
  if (closed_ || pending_.empty()) return;
  // The lazy open is tried only once per run, and its problem text is discarded.
  if (!file_ && !started_) file_ = OpenLogFile(files_, path_).file;
  started_ = true;
  std::uint32_t written = 0;
  // Only a complete write of the whole buffer counts; a short write gives the log up.
  const bool ok = file_ &&
                  file_->Write(pending_.data(), static_cast<std::uint32_t>(pending_.size()), written) ==
                      platform::kErrorSuccess &&
                  written == pending_.size();
  // Cleared even on failure, so those lines are lost rather than retried.
  pending_.clear();
  if (!ok) {
    closed_ = true;
    file_.reset();
  }
}
