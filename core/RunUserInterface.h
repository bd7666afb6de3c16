#pragma once
// The user interface as a run uses it. Every box's text and the answer go to
// the log, which is flushed before a box waits for a person; a retry loop's
// prompt asked again only when its answer changes. A silent run
// shows nothing at all: each question gets its documented answer here, in
// this one place, and the logic asks as it always does.
//
// Silent answers, by the purpose of the box (platform::BoxPurpose), never by
// its caption or words:
//   retry prompt and in-use prompt: Retry (in-use: OK) after a pause of a
//       second, for as long as the same prompt (purpose and file) comes back
//       within kSilentRetryMs; then Cancel
//   CAD question: No; Yes with /CADREPLACE
//   network warning: "weiter"
//   login dialog: none; the run ends with kNoAdminRights
//   notice, error, refusal, success: OK
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/RunLog.h"
#include "core/RunOptions.h"
#include "core/RunState.h"
#include "platform/System.h"
#include "platform/UserInterface.h"

// How long a silent run keeps answering Retry to the same prompt, and the
// pause before each such answer.
inline constexpr std::uint64_t kSilentRetryMs = 30000;
inline constexpr std::uint32_t kSilentRetryPauseMs = 1000;

class RunUserInterface : public platform::UserInterface {
 public:
  // `shown` shows what an interactive run shows; `system` gives the silent
  // run's pauses and clock. All must outlive this object, which belongs to
  // one thread.
  RunUserInterface(platform::UserInterface& shown, platform::System& system, RunLog& log, const RunOptions& options,
                   RunState& run);

  int DialogMessageBox(const platform::BoxTopic& topic, const std::string& text, const char* caption,
                       std::uint32_t style) override;
  int ApplicationMessageBox(const platform::BoxTopic& topic, const std::string& text, std::uint32_t style) override;
  void ShowControl(int controlId, bool show) override { shown_.ShowControl(controlId, show); }
  std::intptr_t SendToControl(int controlId, std::uint32_t message, std::uintptr_t wParam,
                              std::intptr_t lParam) override {
    return shown_.SendToControl(controlId, message, wParam, lParam);
  }
  void PostClose() override { shown_.PostClose(); }
  std::string DialogCaption() override { return shown_.DialogCaption(); }
  void SetDialogCaption(const std::string& caption) override { shown_.SetDialogCaption(caption); }
  void CloseDialog(int result) override { shown_.CloseDialog(result); }
  void WaitHandlingMessages(std::uint32_t milliseconds) override { shown_.WaitHandlingMessages(milliseconds); }
  int RunAdminLogin(const std::string& userName, std::string& login, std::string& password) override;
  int RunNetworkWarning() override;

 private:
  // The answer a silent run gives to a box of this purpose.
  int SilentAnswer(const platform::BoxTopic& topic);
  // A prompt's answer: `again` while the same prompt has come back for less
  // than kSilentRetryMs, then Cancel.
  int AnswerPrompt(const platform::BoxTopic& topic, int again);
  // Logs the box; a silent run answers it, an interactive one flushes the
  // log and lets `show` show it.
  int Box(const platform::BoxTopic& topic, const std::string& text, const char* caption,
          const std::function<int()>& show);
  void LogAnswer(const char* answer);

  platform::UserInterface& shown_;
  platform::System& system_;
  RunLog& log_;
  const RunOptions& options_;
  RunState& run_;
  std::optional<platform::BoxTopic> prompt_;  // the prompt answered Retry last; none after any other box
  std::uint32_t promptSince_ = 0;  // when it was first asked; a tick count, compared by 32-bit difference
  std::optional<platform::BoxTopic> lastBox_;  // the box before, in either mode; none after a dialog
  int lastAnswer_ = 0;
};

// The log's word for a box's answer ("OK", "Abbrechen", "Wiederholen" ...).
const char* AnswerText(int answer);
