/*
 * Records each call the code under test makes on the user interface as a UiEvent in one ordered
 * transcript, and answers message boxes and login dialogs from queues and hooks a test sets
 * beforehand. Both box kinds go through Answer, which counts boxes, picks an answer and records
 * the event with that answer; the other calls only record. Record stamps each event from the
 * optional clock. The query methods scan the finished transcript in order.
 */
#include "platform/fake/FakeUserInterface.h"

#include <stdexcept>

namespace fake {

using platform::kIdCancel;
using platform::kIdNo;
using platform::kIdOk;

std::vector<UiEvent> FakeUserInterface::Boxes() const {
  std::vector<UiEvent> result;
  for (const UiEvent& event : events_)
    if (event.kind == UiEvent::Kind::DialogBox || event.kind == UiEvent::Kind::AppBox) result.push_back(event);
  return result;
}

std::vector<std::intptr_t> FakeUserInterface::ProgressPositions() const {
  std::vector<std::intptr_t> positions;
  for (const UiEvent& event : events_)
    if (event.kind == UiEvent::Kind::Send && event.message == platform::kPbmSetPos)
      positions.push_back(static_cast<std::intptr_t>(event.wParam));
  return positions;
}

// Keeps the lParam of the last PBM_SETRANGE32 sent to any control, since a later range replaces an
// earlier one; nullopt when none was sent.
std::optional<std::intptr_t> FakeUserInterface::ProgressRange() const {
  std::optional<std::intptr_t> range;
  for (const UiEvent& event : events_)
    if (event.kind == UiEvent::Kind::Send && event.message == platform::kPbmSetRange32) range = event.lParam;
  return range;
}

int FakeUserInterface::ClosePosts() const {
  int count = 0;
  for (const UiEvent& event : events_)
    if (event.kind == UiEvent::Kind::PostClose) ++count;
  return count;
}

// Later events overwrite earlier ones, so the result is the state after the control's last Show or
// Hide; nullopt if it was never shown or hidden.
std::optional<bool> FakeUserInterface::LastVisibility(int controlId) const {
  std::optional<bool> visible;
  for (const UiEvent& event : events_) {
    if (event.controlId != controlId) continue;
    if (event.kind == UiEvent::Kind::Show) visible = true;
    if (event.kind == UiEvent::Kind::Hide) visible = false;
  }
  return visible;
}

int FakeUserInterface::Answer(UiEvent& event) {
  // The counter is shared with RunAdminLogin; the 10001st box throws with its text, so code that
  // prompts without end fails the test instead of hanging it.
  if (++boxCount_ > kMaxBoxes) throw std::runtime_error("message box loop: " + event.text);
  std::optional<int> chosen;
  // A hook answer does not use up a queued answer; a hook returning nullopt lets the queue decide.
  if (onBox_) chosen = onBox_(event);
  if (!chosen && !answers_.empty()) {
    chosen = answers_.front();
    answers_.pop_front();
  }
  if (!chosen) {
    // Only the type bits of the style decide. A Yes/No box gets No whatever other bits it carries,
    // and any type other than OK or Yes/No gets Cancel.
    switch (event.style & platform::kMbTypeMask) {
      case platform::kMbOk: chosen = kIdOk; break;
      case platform::kMbYesNo: chosen = kIdNo; break;
      default: chosen = kIdCancel; break;
    }
  }
  // The answer goes into the event before it is recorded, so the transcript shows what each box
  // returned.
  event.answer = *chosen;
  Record(event);
  return *chosen;
}

int FakeUserInterface::DialogMessageBox(const platform::BoxTopic& topic, const std::string& text, const char* caption,
                                        std::uint32_t style) {
  // A null caption is recorded as "<program>", the same marker ApplicationMessageBox uses, so
  // tests compare both box kinds alike.
  UiEvent event{UiEvent::Kind::DialogBox, text, caption ? caption : "<program>", style};
  event.purpose = topic.purpose;
  event.about = topic.file;
  return Answer(event);
}

int FakeUserInterface::ApplicationMessageBox(const platform::BoxTopic& topic, const std::string& text,
                                             std::uint32_t style) {
  UiEvent event{UiEvent::Kind::AppBox, text, "<program>", style};
  event.purpose = topic.purpose;
  event.about = topic.file;
  return Answer(event);
}

void FakeUserInterface::ShowControl(int controlId, bool show) {
  UiEvent event{show ? UiEvent::Kind::Show : UiEvent::Kind::Hide, {}, {}};
  event.controlId = controlId;
  Record(event);
}

std::intptr_t FakeUserInterface::SendToControl(int controlId, std::uint32_t message, std::uintptr_t wParam,
                                               std::intptr_t lParam) {
  UiEvent event{UiEvent::Kind::Send, {}, {}};
  event.controlId = controlId;
  event.message = message;
  event.wParam = wParam;
  event.lParam = lParam;
  Record(event);
  // No control replies: each send returns 0 and only leaves its message for ProgressPositions and
  // ProgressRange.
  return 0;
}

void FakeUserInterface::PostClose() {
  Record(UiEvent{UiEvent::Kind::PostClose, {}, {}});
  // The event is recorded before the hook runs, so the hook already sees the post in the
  // transcript.
  if (onPostClose_) onPostClose_();
}

void FakeUserInterface::SetDialogCaption(const std::string& caption) {
  caption_ = caption;
  Record(UiEvent{UiEvent::Kind::Caption, caption, {}});
}

void FakeUserInterface::WaitHandlingMessages(std::uint32_t milliseconds) {
  // Waits are kept apart from the event transcript; the hook runs afterwards so a test can act,
  // for example close, while the code waits.
  messageWaits_.push_back(milliseconds);
  if (onWait_) onWait_();
}

void FakeUserInterface::CloseDialog(int result) {
  UiEvent event{UiEvent::Kind::Close, {}, {}};
  event.answer = result;
  Record(event);
  // Only the first close sets ClosedWith; later closes still appear in the transcript.
  if (!closedWith_) closedWith_ = result;
}

int FakeUserInterface::RunAdminLogin(const std::string& userName, std::string& login, std::string& password) {
  if (++boxCount_ > kMaxBoxes) throw std::runtime_error("endless login dialogs");
  UiEvent event{UiEvent::Kind::AdminLogin, userName, {}};
  // With no queued login the dialog is cancelled and login and password stay as the caller passed
  // them.
  event.answer = platform::kIdCancel;
  if (!logins_.empty()) {
    const LoginAnswer next = logins_.front();
    logins_.pop_front();
    event.answer = next.button;
    // Only an OK answer writes the typed fields; any other button leaves them unchanged.
    if (next.button == platform::kIdOk) {
      login = next.login;
      password = next.password;
    }
  }
  Record(event);
  return event.answer;
}

int FakeUserInterface::RunNetworkWarning() {
  UiEvent event{UiEvent::Kind::NetworkWarning, {}, {}};
  // The answer is not used up: every call returns it until SetNetworkWarningAnswer changes it.
  event.answer = networkAnswer_;
  Record(event);
  return networkAnswer_;
}

std::vector<UiEvent> FakeUserInterface::EventsOf(std::initializer_list<UiEvent::Kind> kinds) const {
  std::vector<UiEvent> found;
  // Transcript order is kept; a kind listed twice adds each matching event twice.
  for (const UiEvent& event : events_)
    for (UiEvent::Kind kind : kinds)
      if (event.kind == kind) found.push_back(event);
  return found;
}

void FakeUserInterface::Record(UiEvent event) {
  // Without a clock atMs stays 0.
  if (clock_) event.atMs = clock_();
  events_.push_back(std::move(event));
}

}  // namespace fake
