#pragma once
// The entries' CRC32C and the image checksum, taken on a second thread from
// the same mapped windows the writing thread copies into the image, so the
// checksums add little to the time of the copy.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PeChecksum.h"
#include "SystemFiles.h"

class ChecksumWorker {
 public:
  // Starts the thread, for `entries` entries.
  explicit ChecksumWorker(std::size_t entries);
  // Stops the thread; windows still queued are dropped.
  ~ChecksumWorker() = default;
  ChecksumWorker(const ChecksumWorker&) = delete;
  ChecksumWorker& operator=(const ChecksumWorker&) = delete;

  // Queues the first `size` bytes of `window`, which lie at image offset
  // `offset` and continue entry `entry`'s data (an entry's windows come in
  // order). Waits while two windows wait already, so the mapped memory stays
  // bounded. Rethrows what the thread threw, if it ended.
  void Add(std::shared_ptr<const MappedView> window, std::size_t size, std::uint64_t offset, std::size_t entry);

  struct Sums {
    std::vector<std::uint32_t> entryCrcs;  // by entry; 0 for an entry that got no bytes
    PeChecksum image;                      // the queued bytes' part of the image checksum
  };
  // Waits until every queued window is summed and returns the sums; call it
  // once. Rethrows what the thread threw.
  Sums Finish();

 private:
  struct Window {
    std::shared_ptr<const MappedView> view;
    std::size_t size = 0;
    std::uint64_t offset = 0;
    std::size_t entry = 0;
  };
  void Run(const std::stop_token& stop);
  void Sum(const Window& window);

  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Window> queue_;
  bool finishing_ = false;
  bool ended_ = false;
  std::exception_ptr failure_;
  Sums sums_;            // the thread's alone until it has ended
  std::jthread thread_;  // last, so it starts after everything it uses
};
