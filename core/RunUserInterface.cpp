#include "core/RunUserInterface.h"

using platform::kIdCancel;
using platform::kIdNo;
using platform::kIdOk;
using platform::kIdRetry;
using platform::kIdYes;

using platform::BoxPurpose;
using platform::BoxTopic;

const char* AnswerText(int answer) {
  switch (answer) {
    case kIdOk: return "OK";
    case kIdCancel: return "Abbrechen";
    case kIdRetry: return "Wiederholen";
    case kIdYes: return "Ja";
    case kIdNo: return "Nein";
    case 0: return "nicht gezeigt";
    default: return "?";
  }
}

RunUserInterface::RunUserInterface(platform::UserInterface& shown, platform::System& system, RunLog& log,
                                   const RunOptions& options, RunState& run)
    : shown_(shown), system_(system), log_(log), options_(options), run_(run) {}

int RunUserInterface::DialogMessageBox(const BoxTopic& topic, const std::string& text, const char* caption,
                                       std::uint32_t style) {
  return Box(topic, text, caption, [&] { return shown_.DialogMessageBox(topic, text, caption, style); });
}

int RunUserInterface::ApplicationMessageBox(const BoxTopic& topic, const std::string& text, std::uint32_t style) {
  return Box(topic, text, nullptr, [&] { return shown_.ApplicationMessageBox(topic, text, style); });
}

// A retry loop's prompt asked again is not logged again, nor its answer
// while it stays the same: the loop writes one line for all its tries
// (core/RetryPrompt). Any other box is logged every time.
int RunUserInterface::Box(const BoxTopic& topic, const std::string& text, const char* caption,
                          const std::function<int()>& show) {
  const bool again = lastBox_ && topic.SameLoopAs(*lastBox_);
  if (!again) {
    if (caption != nullptr) {
      log_.Format("Meldung \"%s\": %s", caption, text.c_str());
    } else {
      log_.Format("Meldung: %s", text.c_str());
    }
  }
  log_.Flush();
  const int answer = options_.silent ? SilentAnswer(topic) : show();
  if (!again || answer != lastAnswer_) LogAnswer(AnswerText(answer));
  lastBox_ = topic;
  lastAnswer_ = answer;
  return answer;
}

// Every purpose has its answer here; a new purpose without one does not
// build cleanly (-Wswitch).
int RunUserInterface::SilentAnswer(const BoxTopic& topic) {
  switch (topic.purpose) {
    case BoxPurpose::RetryPrompt: return AnswerPrompt(topic, kIdRetry);
    case BoxPurpose::InUsePrompt: return AnswerPrompt(topic, kIdOk);
    case BoxPurpose::CadQuestion: prompt_.reset(); return options_.cadReplace ? kIdYes : kIdNo;
    case BoxPurpose::AdminLogin: prompt_.reset(); return kIdCancel;
    case BoxPurpose::Notice:
    case BoxPurpose::Error:
    case BoxPurpose::Refusal:
    case BoxPurpose::Success:
    case BoxPurpose::NetworkWarning: break;
  }
  prompt_.reset();
  return kIdOk;
}

// A prompt that comes back with the same purpose about the same file (from
// the same retry loop) is the same trouble asked again: it is retried once a second until kSilentRetryMs
// have passed since it was first asked, then cancelled as a user would. A
// cancel forgets it, so the next prompt starts its own time.
int RunUserInterface::AnswerPrompt(const BoxTopic& topic, int again) {
  if (!prompt_ || prompt_->purpose != topic.purpose || prompt_->file != topic.file || prompt_->loop != topic.loop) {
    prompt_ = topic;
    promptSince_ = system_.TickCount();
  }
  if (system_.TickCount() - promptSince_ >= kSilentRetryMs) {
    prompt_.reset();
    return kIdCancel;
  }
  system_.Sleep(kSilentRetryPauseMs);
  return again;
}

void RunUserInterface::LogAnswer(const char* answer) {
  log_.Format(options_.silent ? "Antwort (still): %s" : "Antwort: %s", answer);
}

int RunUserInterface::RunAdminLogin(const std::string& userName, std::string& login, std::string& password) {
  lastBox_.reset();
  log_.Format("Anmeldedialog: der Login %s hat keine Administratorrechte", userName.c_str());
  if (options_.silent) {
    run_.EndStartup(ExitCode::kNoAdminRights);
    LogAnswer("kein Anmeldedialog, der Lauf endet");
    return SilentAnswer(BoxPurpose::AdminLogin);
  }
  log_.Flush();
  const int answer = shown_.RunAdminLogin(userName, login, password);
  LogAnswer(AnswerText(answer));
  return answer;
}

int RunUserInterface::RunNetworkWarning() {
  lastBox_.reset();
  log_.Write("Netzwerkwarnung");
  if (!options_.silent) log_.Flush();
  const int answer = options_.silent ? SilentAnswer(BoxPurpose::NetworkWarning) : shown_.RunNetworkWarning();
  LogAnswer(answer == kIdOk ? "weiter" : "Abbrechen");
  return answer;
}
