#include "platform/fake/FakeUserInterface.h"

#include <stdexcept>

namespace fake {

using platform::kIdCancel;
using platform::kIdNo;
using platform::kIdOk;

std::vector<UiEvent> FakeUserInterface::boxes() const {
  std::vector<UiEvent> result;
  for (const UiEvent& event : events_)
    if (event.kind == UiEvent::Kind::DialogBox || event.kind == UiEvent::Kind::AppBox) result.push_back(event);
  return result;
}

std::vector<std::intptr_t> FakeUserInterface::progressPositions() const {
  std::vector<std::intptr_t> positions;
  for (const UiEvent& event : events_)
    if (event.kind == UiEvent::Kind::Send && event.message == platform::kPbmSetPos)
      positions.push_back(static_cast<std::intptr_t>(event.wParam));
  return positions;
}

std::optional<std::intptr_t> FakeUserInterface::progressRange() const {
  std::optional<std::intptr_t> range;
  for (const UiEvent& event : events_)
    if (event.kind == UiEvent::Kind::Send && event.message == platform::kPbmSetRange32) range = event.lParam;
  return range;
}

int FakeUserInterface::closePosts() const {
  int count = 0;
  for (const UiEvent& event : events_)
    if (event.kind == UiEvent::Kind::PostClose) ++count;
  return count;
}

std::optional<bool> FakeUserInterface::lastVisibility(int controlId) const {
  std::optional<bool> visible;
  for (const UiEvent& event : events_) {
    if (event.controlId != controlId) continue;
    if (event.kind == UiEvent::Kind::Show) visible = true;
    if (event.kind == UiEvent::Kind::Hide) visible = false;
  }
  return visible;
}

int FakeUserInterface::answer(UiEvent& event) {
  if (++boxCount_ > kMaxBoxes) throw std::runtime_error("message box loop: " + event.text);
  std::optional<int> chosen;
  if (onBox_) chosen = onBox_(event);
  if (!chosen && !answers_.empty()) {
    chosen = answers_.front();
    answers_.pop_front();
  }
  if (!chosen) {
    switch (event.style & platform::kMbTypeMask) {
      case platform::kMbOk: chosen = kIdOk; break;
      case platform::kMbYesNo: chosen = kIdNo; break;
      default: chosen = kIdCancel; break;
    }
  }
  event.answer = *chosen;
  record(event);
  return *chosen;
}

int FakeUserInterface::dialogMessageBox(const std::string& text, const char* caption, std::uint32_t style) {
  UiEvent event{UiEvent::Kind::DialogBox, text, caption ? caption : "<program>", style};
  return answer(event);
}

int FakeUserInterface::applicationMessageBox(const std::string& text, std::uint32_t style) {
  UiEvent event{UiEvent::Kind::AppBox, text, "<program>", style};
  return answer(event);
}

void FakeUserInterface::showControl(int controlId, bool show) {
  UiEvent event{show ? UiEvent::Kind::Show : UiEvent::Kind::Hide, {}, {}};
  event.controlId = controlId;
  record(event);
}

std::intptr_t FakeUserInterface::sendToControl(int controlId, std::uint32_t message, std::uintptr_t wParam,
                                               std::intptr_t lParam) {
  UiEvent event{UiEvent::Kind::Send, {}, {}};
  event.controlId = controlId;
  event.message = message;
  event.wParam = wParam;
  event.lParam = lParam;
  record(event);
  return 0;
}

void FakeUserInterface::postClose() {
  record(UiEvent{UiEvent::Kind::PostClose, {}, {}});
  if (onPostClose_) onPostClose_();
}

void FakeUserInterface::record(UiEvent event) {
  if (clock_) event.atMs = clock_();
  events_.push_back(std::move(event));
}

}  // namespace fake
