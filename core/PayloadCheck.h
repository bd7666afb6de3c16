#pragma once
// The read-back of the payload against its checksums, started at the very
// beginning on a thread of its own, so that it overlaps with the start-up
// instead of holding up the user-interface thread; the start-up takes its
// answer before the first change.
#include <functional>
#include <string>
#include <thread>

#include "payload/OpenedPayload.h"

class PayloadCheck {
 public:
  // Starts `check` (the read-back, CheckPayloadData) on `payload`, which
  // must outlive this object. When no thread can be started the check runs
  // at the first Refusal() instead.
  explicit PayloadCheck(const OpenedPayload& payload,
                        std::function<std::string(const OpenedPayload&)> check = CheckPayloadData);
  // Waits for the thread: nothing outlives the payload it reads.
  ~PayloadCheck();
  PayloadCheck(const PayloadCheck&) = delete;
  PayloadCheck& operator=(const PayloadCheck&) = delete;

  // Waits until the read-back is done: the German refusal of a damaged
  // payload, empty when it is sound. Call from one thread only.
  const std::string& Refusal();

 private:
  const OpenedPayload& payload_;
  std::function<std::string(const OpenedPayload&)> check_;
  std::string refusal_;
  std::thread thread_;
  bool done_ = false;
};
