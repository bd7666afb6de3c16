#pragma once
// Reads the payload's files for the writer on a second thread: opens each
// file, maps it a window at a time, takes the entry's CRC32C and the window's
// part of the image checksum, and hands the window on, so the writing thread
// does nothing but copy. Memory stays bounded by the windows in flight.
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
#include "SourceTree.h"
#include "SystemFiles.h"

class PayloadReader {
 public:
  struct Source {
    const SourceFile* file;     // outlives the reader
    std::size_t entry;          // its slot
    std::uint64_t imageOffset;  // where its bytes go in the image
  };
  // Starts the thread, which reads `sources` in this order, for a container
  // of `entries` entries.
  PayloadReader(std::vector<Source> sources, std::size_t entries);
  // Stops the thread; windows not taken are dropped.
  ~PayloadReader() = default;
  PayloadReader(const PayloadReader&) = delete;
  PayloadReader& operator=(const PayloadReader&) = delete;

  struct Window {
    std::shared_ptr<const MappedView> view;  // unmapped when the last holder lets go
    std::size_t size = 0;
  };
  // The next window of the sources in order (an empty file has none). Waits
  // for it; throws the PackError the thread met at this point instead (a
  // file that could not be read or changed its size since it was listed).
  Window Next();

  struct Sums {
    std::vector<std::uint32_t> entryCrcs;  // by entry; 0 for an entry not read
    PeChecksum image;                      // the read bytes' part of the image checksum
  };
  // After the last window: waits for the thread and returns the sums; call
  // it once. Throws what the thread met after the last window.
  Sums Finish();

 private:
  struct Item {
    Window window;
    std::exception_ptr failure;  // set instead of a window
  };
  void Run(const std::stop_token& stop);
  bool Read(const Source& source, const std::stop_token& stop);
  bool Hand(Item item, const std::stop_token& stop);

  const std::vector<Source> sources_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Item> ready_;
  bool ended_ = false;  // the thread has handed on everything
  Sums sums_;            // the thread's alone until it has ended
  std::jthread thread_;  // last, so it starts after everything it uses
};
