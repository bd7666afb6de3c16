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
  enum class Kind { DialogBox, AppBox, Show, Hide, Send, PostClose, Caption, Close, AdminLogin, NetworkWarning };
  Kind kind;
  std::string text;     // message text; the new caption; the user name given to the login
  std::string caption;  // caption as passed; "<program>" for the program name
  std::uint32_t style = 0;
  int controlId = 0;
  std::uint32_t message = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
  int answer = 0;        // the button; for Close the result asked for
  std::uint64_t atMs = 0;  // the fake clock when it happened
  platform::BoxPurpose purpose = platform::BoxPurpose::Notice;  // a box's purpose
  std::string about{};                                            // the file a box asks about
};

class FakeUserInterface : public platform::UserInterface {
 public:
  // Answers for the next message boxes, in order. With the queue empty a box
  // gets the answer that ends a prompt: OK, Cancel for Retry/Cancel and
  // OK/Cancel boxes, No for Yes/No boxes.
  void QueueAnswers(std::initializer_list<int> answers) { answers_.insert(answers_.end(), answers); }
  // Called for every box before it is answered; may return an answer.
  void OnBox(std::function<std::optional<int>(const UiEvent&)> hook) { onBox_ = std::move(hook); }
  // One answer of the login dialog: the button and what was typed.
  struct LoginAnswer {
    int button;
    std::string login;
    std::string password;
  };
  // Answers for the next login dialogs, in order; with none left: cancel.
  void QueueLogins(std::initializer_list<LoginAnswer> answers) { logins_.insert(logins_.end(), answers); }
  // The network warning's answer (OK unless set).
  void SetNetworkWarningAnswer(int answer) { networkAnswer_ = answer; }
  const std::string& Caption() const { return caption_; }
  // The result the dialog was closed with; nullopt while it is open.
  std::optional<int> ClosedWith() const { return closedWith_; }
  // Only the events of the kinds given, in order.
  std::vector<UiEvent> EventsOf(std::initializer_list<UiEvent::Kind> kinds) const;

  // Stamps every event with this clock's reading.
  void SetClock(std::function<std::uint64_t()> clock) { clock_ = std::move(clock); }
  // Called when the close is posted, so a test can record the state the
  // dialog would see at that moment.
  void OnPostClose(std::function<void()> hook) { onPostClose_ = std::move(hook); }
  // Called for every wait that handles the dialog's messages, so a test can
  // play what the user does meanwhile (a close).
  void OnWaitHandlingMessages(std::function<void()> hook) { onWait_ = std::move(hook); }
  // The milliseconds of each such wait, in order.
  const std::vector<std::uint32_t>& MessageWaits() const { return messageWaits_; }

  const std::vector<UiEvent>& Events() const { return events_; }
  // Only the message boxes (both kinds), in order.
  std::vector<UiEvent> Boxes() const;
  // Positions sent with PBM_SETPOS, and the last PBM_SETRANGE32 upper bound.
  std::vector<std::intptr_t> ProgressPositions() const;
  std::optional<std::intptr_t> ProgressRange() const;
  int ClosePosts() const;
  // Whether the control is visible according to the last show/hide.
  std::optional<bool> LastVisibility(int controlId) const;

  int DialogMessageBox(const platform::BoxTopic& topic, const std::string& text, const char* caption,
                       std::uint32_t style) override;
  int ApplicationMessageBox(const platform::BoxTopic& topic, const std::string& text, std::uint32_t style) override;
  void ShowControl(int controlId, bool show) override;
  std::intptr_t SendToControl(int controlId, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) override;
  void PostClose() override;
  std::string DialogCaption() override { return caption_; }
  void SetDialogCaption(const std::string& caption) override;
  void CloseDialog(int result) override;
  int RunAdminLogin(const std::string& userName, std::string& login, std::string& password) override;
  int RunNetworkWarning() override;
  void WaitHandlingMessages(std::uint32_t milliseconds) override;

  // More boxes than this is a loop that would never end: the fake throws.
  static constexpr std::size_t kMaxBoxes = 10000;

 private:
  int Answer(UiEvent& event);
  void Record(UiEvent event);

  std::deque<int> answers_;
  std::function<std::optional<int>(const UiEvent&)> onBox_;
  std::function<void()> onPostClose_;
  std::function<void()> onWait_;
  std::vector<std::uint32_t> messageWaits_;
  std::function<std::uint64_t()> clock_;
  std::deque<LoginAnswer> logins_;
  int networkAnswer_ = platform::kIdOk;
  std::string caption_ = "Update-Programm f\xFCr ";
  std::optional<int> closedWith_;
  std::vector<UiEvent> events_;
  std::size_t boxCount_ = 0;
};

}  // namespace fake
