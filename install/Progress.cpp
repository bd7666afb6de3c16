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
  if (started_) run_.progress.Publish(done_);
}

void ProgressBar::Flush() {
  if (started_ && sent_ != done_) Send();
}

void ProgressBar::Send() {
  run_.progress.Claim(done_);
  sys_.ui.SendToControl(IDC_PROGRESS, platform::kPbmSetPos, done_, 0);
  sent_ = done_;
}
