#pragma once
// Scripted user interface: records every message box and control change as a
// transcript and answers message boxes from a queue.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/UserInterface.h"

namespace fake {

struct UiEvent {
  enum class Kind { DialogBox, AppBox, Show, Hide, Send, PostClose };
  Kind kind;
  std::string text;     // message text
  std::string caption;  // caption as passed; "<program>" for the program name
  std::uint32_t style = 0;
  int controlId = 0;
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  int answer = 0;
  std::uint64_t atMs = 0;  // the fake clock when it happened
};

class FakeUserInterface : public platform::UserInterface {
 public:
  // Answers for the next message boxes, in order. With the queue empty a box
  // gets the answer that ends a prompt: OK, Cancel for Retry/Cancel and
  // OK/Cancel boxes, No for Yes/No boxes.
  void queueAnswers(std::initializer_list<int> answers) { answers_.insert(answers_.end(), answers); }
  // Called for every box before it is answered; may return an answer.
  void onBox(std::function<std::optional<int>(const UiEvent&)> hook) { onBox_ = std::move(hook); }
  // Stamps every event with this clock's reading.
  void setClock(std::function<std::uint64_t()> clock) { clock_ = std::move(clock); }
  // Called when the close is posted, so a test can record the state the
  // dialog would see at that moment.
  void onPostClose(std::function<void()> hook) { onPostClose_ = std::move(hook); }

  const std::vector<UiEvent>& events() const { return events_; }
  // Only the message boxes (both kinds), in order.
  std::vector<UiEvent> boxes() const;
  // Positions sent with PBM_SETPOS, and the last PBM_SETRANGE32 upper bound.
  std::vector<std::intptr_t> progressPositions() const;
  std::optional<std::intptr_t> progressRange() const;
  int closePosts() const;
  // Whether the control is visible according to the last show/hide.
  std::optional<bool> lastVisibility(int controlId) const;

  int dialogMessageBox(const std::string& text, const char* caption, std::uint32_t style) override;
  int applicationMessageBox(const std::string& text, std::uint32_t style) override;
  void showControl(int controlId, bool show) override;
  std::intptr_t sendToControl(int controlId, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) override;
  void postClose() override;

  // More boxes than this is a loop that would never end: the fake throws.
  static constexpr std::size_t kMaxBoxes = 10000;

 private:
  int answer(UiEvent& event);
  void record(UiEvent event);

  std::deque<int> answers_;
  std::function<std::optional<int>(const UiEvent&)> onBox_;
  std::function<void()> onPostClose_;
  std::function<std::uint64_t()> clock_;
  std::vector<UiEvent> events_;
  std::size_t boxCount_ = 0;
};

}  // namespace fake
