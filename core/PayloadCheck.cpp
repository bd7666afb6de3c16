#include "core/PayloadCheck.h"

#include <algorithm>
#include <system_error>

namespace {

unsigned ReaderThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, PayloadCheck::kMaxReaders);
}

}  // namespace

PayloadCheck::PayloadCheck(const OpenedPayload& payload) : payload_(payload) {
  if (!payload.packed || payload.Refused()) return;
  // The record is small; a bad one refuses the payload without reading it.
  if (!payload.container.CheckRecord(recordRefusal_)) return;
  for (const PayloadEntry entry : payload.container) entries_.push_back(entry);
  const unsigned readers = ReaderThreads();
  findings_.assign(readers + 1, Finding{entries_.size(), std::string()});
  threads_.reserve(readers);
  try {
    for (unsigned i = 0; i < readers; ++i) threads_.emplace_back([this, i] { ReadEntries(findings_[i]); });
  } catch (const std::system_error&) {
    // Fewer threads, or none: Refusal() reads what is left itself.
  }
}

PayloadCheck::~PayloadCheck() {
  next_ = entries_.size();
  for (std::thread& thread : threads_) thread.join();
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

// Every entry before a damaged one was taken before it, and a reader always
// finishes the entry it holds, so the lowest position found is the first.
const std::string& PayloadCheck::Refusal() {
  if (done_) return refusal_;
  done_ = true;
  if (!recordRefusal_.empty()) {
    refusal_ = recordRefusal_;
    return refusal_;
  }
  if (findings_.empty()) return refusal_;
  ReadEntries(findings_.back());
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  const auto first = std::min_element(findings_.begin(), findings_.end(),
                                      [](const Finding& a, const Finding& b) { return a.position < b.position; });
  refusal_ = first->refusal;
  return refusal_;
}
