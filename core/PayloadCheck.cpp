#include "core/PayloadCheck.h"

#include <system_error>

PayloadCheck::PayloadCheck(const OpenedPayload& payload) : payload_(payload) {
  if (!payload.packed || payload.Refused()) return;
  // The record is small; a bad one refuses the payload without reading it.
  if (!payload.container.CheckRecord(recordRefusal_)) return;
  for (const PayloadEntry entry : payload.container) entries_.push_back(entry);
  threadFinding_.position = callerFinding_.position = entries_.size();
  try {
    thread_ = std::thread([this] { ReadEntries(threadFinding_); });
  } catch (const std::system_error&) {
    // No thread to be had: Refusal() reads it all itself.
  }
}

PayloadCheck::~PayloadCheck() {
  next_ = entries_.size();
  if (thread_.joinable()) thread_.join();
}

void PayloadCheck::ReadEntries(Finding& finding) {
  for (;;) {
    const std::size_t position = next_.fetch_add(1);
    if (position >= entries_.size()) return;
    if (!payload_.container.CheckEntry(entries_[position], finding.refusal)) {
      finding.position = position;
      next_ = entries_.size();
      return;
    }
  }
}

const std::string& PayloadCheck::Refusal() {
  if (done_) return refusal_;
  done_ = true;
  if (!recordRefusal_.empty()) {
    refusal_ = recordRefusal_;
    return refusal_;
  }
  ReadEntries(callerFinding_);
  if (thread_.joinable()) thread_.join();
  const Finding& first =
      threadFinding_.position < callerFinding_.position ? threadFinding_ : callerFinding_;
  refusal_ = first.refusal;
  return refusal_;
}
