/*
 * Counts copied bytes in done_ and sends the bar position at most once per interval; shown_ holds
 * what the bar has, so Flush sends only when the bar lags.
 */
#include "install/Progress.h"

#include "res/resource.h"

void ProgressBar::Start(std::uint32_t total) {
  sys_.ui.ShowControl(IDC_PROGRESS, true);
  sys_.ui.SendToControl(IDC_PROGRESS, platform::kPbmSetRange32, 0, static_cast<std::intptr_t>(total));
  started_ = true;
  done_ = 0;
  Send();
}

void ProgressBar::Advance(std::uint32_t bytes) {
  done_ += bytes;
  if (!started_) return;
  // Unsigned 32-bit: right when the tick count has wrapped since the last send.
  const std::uint32_t sinceLastSend = sys_.system.TickCount() - lastSentMs_;
  // Example: last sent at 0xFFFFFF00, now 0x40: the difference is 0x140, 320 ms, so it sends.
  if (sinceLastSend >= kProgressIntervalMs) Send();
}

void ProgressBar::Flush() {
  if (started_ && shown_ != done_) Send();
}

void ProgressBar::Send() {
  sys_.ui.SendToControl(IDC_PROGRESS, platform::kPbmSetPos, done_, 0);
  shown_ = done_;
  lastSentMs_ = sys_.system.TickCount();
}
