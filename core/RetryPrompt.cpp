#include "core/RetryPrompt.h"

#include <atomic>

#include "core/ErrorReport.h"

namespace {

// Each loop's own number, for the whole process: the undo's loop about a file
// is not the pass's loop about it.
std::atomic<std::uint32_t> lastLoopNumber{0};

}  // namespace

RetryLoop::RetryLoop(platform::Platform& sys, RunLog& log, std::string file)
    : sys_(sys), log_(log), file_(std::move(file)) {}

RetryLoop::~RetryLoop() { End("unterbrochen", false); }

platform::BoxTopic RetryLoop::Topic(platform::BoxPurpose purpose) const { return {purpose, file_, number_}; }

bool RetryLoop::Failed(platform::Error error) {
  if (failures_ == 0) {
    // A loop that ended and fails again begins anew: its own time, its own prompt.
    number_ = ++lastLoopNumber;
    startMs_ = sys_.system.TickCount();
  }
  const bool news = failures_ == 0 || error != error_;
  ++failures_;
  error_ = error;
  return news;
}

bool RetryLoop::AskRetry(const std::string& text) {
  if (DlgMessageBox(sys_, Topic(platform::BoxPurpose::RetryPrompt), text, "Datei kopieren",
                    platform::kMbRetryCancel) == platform::kIdRetry)
    return true;
  Cancelled();
  return false;
}

// A success is one try more than the failures; after a Cancel every try failed.
void RetryLoop::End(const char* outcome, bool succeeded) {
  if (failures_ == 0) return;
  const std::uint32_t elapsedMs = sys_.system.TickCount() - startMs_;
  log_.Format("Wiederholt: %s, %u Versuche in %u.%03u s, Fehler %u, %s", file_.c_str(),
              static_cast<unsigned>(failures_ + (succeeded ? 1 : 0)), static_cast<unsigned>(elapsedMs / 1000),
              static_cast<unsigned>(elapsedMs % 1000), static_cast<unsigned>(error_), outcome);
  failures_ = 0;
  error_ = platform::kErrorSuccess;
}

bool RetryWithPrompt(platform::Platform& sys, RunLog& log, const std::string& file, const char* failure,
                     const std::function<platform::Error()>& attempt, const std::string& text,
                     const std::function<void()>& beforeBox) {
  RetryLoop loop(sys, log, file);
  for (;;) {
    const platform::Error error = attempt();
    if (error == platform::kErrorSuccess) {
      loop.Succeeded();
      return true;
    }
    if (loop.Failed(error)) log.Format("%s (Fehler %u): %s", failure, static_cast<unsigned>(error), file.c_str());
    if (beforeBox) beforeBox();
    if (!loop.AskRetry(text)) return false;
  }
}
