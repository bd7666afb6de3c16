#include "core/PayloadCheck.h"

#include <system_error>

PayloadCheck::PayloadCheck(const OpenedPayload& payload, std::function<std::string(const OpenedPayload&)> check)
    : payload_(payload), check_(std::move(check)) {
  try {
    thread_ = std::thread([this] { refusal_ = check_(payload_); });
  } catch (const std::system_error&) {
    // No thread to be had: Refusal() reads it back itself.
  }
}

PayloadCheck::~PayloadCheck() {
  if (thread_.joinable()) thread_.join();
}

const std::string& PayloadCheck::Refusal() {
  if (done_) return refusal_;
  if (thread_.joinable())
    thread_.join();
  else
    refusal_ = check_(payload_);
  done_ = true;
  return refusal_;
}
