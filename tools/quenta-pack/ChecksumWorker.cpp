/*
 * Runs a producer-consumer pair around one mutex and condition variable. Add queues windows from
 * the writing thread and blocks while two are waiting; Run, on the worker thread, takes them front
 * first and sums them outside the lock. A failure inside Run is stored and rethrown by the next
 * Add or by Finish. Finish lets Run drain the queue, joins the thread, and only then hands out
 * sums_.
 */
#include "ChecksumWorker.h"

#include <algorithm>

#include "payload/Crc32c.h"

namespace {

// Waiting windows at most; together with the one Run is summing, at most three mapped windows are
// held.
constexpr std::size_t kMaxQueued = 2;
// Both checksums read a block while it is in the processor's cache, so the
// bytes come from memory once.
constexpr std::size_t kBlockSize = 256 << 10;

}  // namespace

ChecksumWorker::ChecksumWorker(std::size_t entries) {
  // Every CRC starts from 0 as its seed.
  sums_.entryCrcs.assign(entries, 0);
  thread_ = std::jthread([this](const std::stop_token& stop) { Run(stop); });
}

void ChecksumWorker::Add(std::shared_ptr<const MappedView> window, std::size_t size, std::uint64_t offset,
                         std::size_t entry) {
  std::unique_lock lock(mutex_);
  // Also wakes once the thread has ended, so Add never waits forever on a stopped consumer.
  changed_.wait(lock, [this] { return queue_.size() < kMaxQueued || ended_; });
  if (failure_) std::rethrow_exception(failure_);
  queue_.push_back({std::move(window), size, offset, entry});
  changed_.notify_all();
}

ChecksumWorker::Sums ChecksumWorker::Finish() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock so Run's wait predicate sees it.
    finishing_ = true;
  }
  changed_.notify_all();
  // Joined before failure_ and sums_ are read, so the thread no longer touches them.
  thread_.join();
  if (failure_) std::rethrow_exception(failure_);
  return std::move(sums_);
}

void ChecksumWorker::Run(const std::stop_token& stop) {
  for (;;) {
    Window window;
    {
      std::unique_lock lock(mutex_);
      // The stop token, requested when the jthread is destroyed, also wakes the wait. With
      // finishing_ set, Run keeps taking windows until the queue is empty.
      changed_.wait(lock, stop, [this] { return !queue_.empty() || finishing_; });
      if (stop.stop_requested() || queue_.empty()) {
        ended_ = true;
        changed_.notify_all();
        return;
      }
      window = std::move(queue_.front());
      queue_.pop_front();
    }
    // Wakes an Add that is waiting for room.
    changed_.notify_all();
    try {
      Sum(window);
    } catch (...) {
      const std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      // ended_ wakes a blocked Add so that it can rethrow the failure.
      ended_ = true;
      changed_.notify_all();
      return;
    }
  }
}

void ChecksumWorker::Sum(const Window& window) {
  // at() throws for an entry beyond the constructor's count, and Run records that as the failure.
  std::uint32_t& crc = sums_.entryCrcs.at(window.entry);
  const std::uint8_t* bytes = window.view->Bytes();
  // For a 600 KiB window the blocks are 256, 256 and 88 KiB. The CRC carries over from the entry's
  // previous window because `crc` refers to its stored value.
  for (std::size_t done = 0; done < window.size; done += kBlockSize) {
    const std::size_t size = std::min(kBlockSize, window.size - done);
    crc = Crc32c(bytes + done, size, crc);
    sums_.image.Add(window.offset + done, bytes + done, size);
  }
}
