#pragma once
// The retry loops of a file the pass or its undo cannot change yet: another
// program holds it. The user may close that program and try again, or give
// up; a silent run answers Retry for a while, then Cancel (core/RunUserInterface).
// A loop writes one line to the log when it ends, by success or by Cancel:
// the file, how many tries, how long, the last error. Its prompt and its
// failure are logged once, when the loop begins, not on every try.
#include <cstdint>
#include <functional>
#include <string>

#include "core/RunLog.h"
#include "platform/Platform.h"

class RetryLoop {
 public:
  // One loop about `file`. `sys` and `log` must outlive it.
  RetryLoop(platform::Platform& sys, RunLog& log, std::string file);
  // A loop left without Succeeded or Cancelled (the pass ended in between)
  // says so in its line.
  ~RetryLoop();
  RetryLoop(const RetryLoop&) = delete;
  RetryLoop& operator=(const RetryLoop&) = delete;

  // The topic this loop's prompts are asked with: a box of the same loop
  // asked again is logged once (core/RunUserInterface).
  platform::BoxTopic Topic(platform::BoxPurpose purpose) const;

  // A try failed with `error`; the first failure begins the loop's time.
  // True when the caller should log the failure: the loop's first, or an
  // error other than the one before.
  bool Failed(platform::Error error);
  // The try after a failure succeeded, or the prompt was cancelled: the
  // loop's line goes to the log. Nothing when no try had failed.
  void Succeeded() { End("gelungen", true); }
  void Cancelled() { End("abgebrochen", false); }

  // The "Datei kopieren" prompt (Retry, Cancel) with `text`: true for
  // Retry; a Cancel ends the loop (Cancelled).
  bool AskRetry(const std::string& text);

 private:
  void End(const char* outcome, bool succeeded);

  platform::Platform& sys_;
  RunLog& log_;
  std::string file_;
  std::uint32_t number_ = 0;  // the running loop's, given at its first failure
  std::uint32_t failures_ = 0;  // since the loop began; 0: no loop running
  platform::Error error_ = platform::kErrorSuccess;
  std::uint32_t startMs_ = 0;  // a tick count, compared by 32-bit difference
};

// Calls `attempt` until it succeeds. After each failure shows the "Datei
// kopieren" prompt (Retry, Cancel) about `file` with `text`, `beforeBox`
// running right before it; the failure is logged as "`failure` (Fehler N):
// `file`" once and again only when its error changes. True when an attempt
// succeeded, false when the prompt was cancelled.
bool RetryWithPrompt(platform::Platform& sys, RunLog& log, const std::string& file, const char* failure,
                     const std::function<platform::Error()>& attempt, const std::string& text,
                     const std::function<void()>& beforeBox = {});
