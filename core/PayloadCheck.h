#pragma once
// The read-back of the payload against its checksums, started at the very
// beginning on threads of its own, one for each processor, so that it
// overlaps with the start-up instead of holding up the user-interface
// thread; the start-up takes its answer before the first change, and helps
// with the entries still unread while it waits.
#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include "payload/OpenedPayload.h"

class PayloadCheck {
 public:
  // Starts the read-back (what CheckPayloadData does) of `payload`, which
  // must outlive this object, on one thread for each processor the system
  // reports (at least one, at most kMaxReaders). When no thread can be
  // started the caller reads everything at the first Refusal().
  explicit PayloadCheck(const OpenedPayload& payload);
  // Stops handing out entries and waits for the threads: nothing outlives
  // the payload it reads.
  ~PayloadCheck();
  PayloadCheck(const PayloadCheck&) = delete;
  PayloadCheck& operator=(const PayloadCheck&) = delete;

  // More readers than this only share the same memory bandwidth.
  static constexpr unsigned kMaxReaders = 4;

  // Reads the entries the threads have not taken yet, then waits for them: the
  // German refusal of a damaged payload, naming the first damaged entry as
  // CheckPayloadData does, empty when it is sound. Call from one thread only.
  const std::string& Refusal();

 private:
  // What one reader found: the position of its first damaged entry (none:
  // the number of entries) and the refusal naming it.
  struct Finding {
    std::size_t position;
    std::string refusal;
  };
  // Takes entries one at a time until none are left or one was found
  // damaged; entries are taken in order, so every entry before a damaged
  // one has been taken by then.
  void ReadEntries(Finding& finding);

  const OpenedPayload& payload_;
  std::string recordRefusal_;
  std::vector<PayloadEntry> entries_;
  std::atomic<std::size_t> next_{0};
  // One for each reader thread, then the caller's; sized before any thread
  // starts, so no finding moves while a reader holds it.
  std::vector<Finding> findings_;
  std::string refusal_;
  std::vector<std::thread> threads_;
  bool done_ = false;
};
