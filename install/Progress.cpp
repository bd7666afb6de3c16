#include "install/Progress.h"

#include "res/resource.h"

void ProgressBar::Start(std::uint32_t total) {
  sys_.ui.showControl(IDC_PROGRESS, true);
  sys_.ui.sendToControl(IDC_PROGRESS, platform::kPbmSetRange32, 0, static_cast<std::intptr_t>(total));
  started_ = true;
  done_ = 0;
  send();
}

void ProgressBar::Advance(std::uint32_t bytes) {
  done_ += bytes;
  if (!started_) return;
  // Unsigned 32-bit: right when the tick count has wrapped since the last send.
  const std::uint32_t sinceLastSend = sys_.system.tickCount() - lastSentMs_;
  if (sinceLastSend >= kProgressIntervalMs) send();
}

void ProgressBar::Flush() {
  if (started_ && shown_ != done_) send();
}

void ProgressBar::send() {
  sys_.ui.sendToControl(IDC_PROGRESS, platform::kPbmSetPos, done_, 0);
  shown_ = done_;
  lastSentMs_ = sys_.system.tickCount();
}
