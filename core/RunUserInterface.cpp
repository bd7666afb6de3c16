#include "core/RunUserInterface.h"

#include <cstring>

#include "core/ErrorReport.h"

using platform::kIdCancel;
using platform::kIdNo;
using platform::kIdOk;
using platform::kIdRetry;
using platform::kIdYes;

namespace {

bool Is(const char* caption, const char* form) { return caption != nullptr && std::strcmp(caption, form) == 0; }

}  // namespace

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

int RunUserInterface::DialogMessageBox(const std::string& text, const char* caption, std::uint32_t style) {
  return Box(text, caption, style, [&] { return shown_.DialogMessageBox(text, caption, style); });
}

int RunUserInterface::ApplicationMessageBox(const std::string& text, std::uint32_t style) {
  return Box(text, nullptr, style, [&] { return shown_.ApplicationMessageBox(text, style); });
}

int RunUserInterface::Box(const std::string& text, const char* caption, std::uint32_t style,
                          const std::function<int()>& show) {
  if (caption != nullptr) {
    log_.Format("Meldung \"%s\": %s", caption, text.c_str());
  } else {
    log_.Format("Meldung: %s", text.c_str());
  }
  log_.Flush();
  if (options_.silent) {
    const int answer = SilentAnswer(text, caption, style);
    LogAnswer(AnswerText(answer));
    return answer;
  }
  const int answer = show();
  LogAnswer(AnswerText(answer));
  return answer;
}

// A prompt that comes back with the same text is the same trouble asked
// again: it is retried once a second until kSilentRetryMs have passed since
// it was first asked, then cancelled as a user would.
int RunUserInterface::SilentAnswer(const std::string& text, const char* caption, std::uint32_t style) {
  const bool retryPrompt = Is(caption, kRetryPromptCaption) && (style & platform::kMbTypeMask) == platform::kMbRetryCancel;
  const bool inUsePrompt = Is(caption, kInUsePromptCaption);
  if (retryPrompt || inUsePrompt) {
    if (text != promptText_) {
      promptText_ = text;
      promptSince_ = system_.TickCount();
    }
    if (system_.TickCount() - promptSince_ >= kSilentRetryMs) {
      promptText_.clear();
      return kIdCancel;
    }
    system_.Sleep(kSilentRetryPauseMs);
    return retryPrompt ? kIdRetry : kIdOk;
  }
  promptText_.clear();
  if (Is(caption, kCadQuestionCaption)) return options_.cadReplace ? kIdYes : kIdNo;
  if ((style & platform::kMbTypeMask) == platform::kMbYesNo) return kIdNo;
  return kIdOk;
}

void RunUserInterface::LogAnswer(const char* answer) {
  log_.Format(options_.silent ? "Antwort (still): %s" : "Antwort: %s", answer);
}

int RunUserInterface::RunAdminLogin(const std::string& userName, std::string& login, std::string& password) {
  log_.Format("Anmeldedialog: der Login %s hat keine Administratorrechte", userName.c_str());
  if (options_.silent) {
    run_.EndStartup(ExitCode::kNoAdminRights);
    LogAnswer("kein Anmeldedialog, der Lauf endet");
    return kIdCancel;
  }
  log_.Flush();
  const int answer = shown_.RunAdminLogin(userName, login, password);
  LogAnswer(AnswerText(answer));
  return answer;
}

int RunUserInterface::RunNetworkWarning() {
  log_.Write("Netzwerkwarnung");
  if (options_.silent) {
    LogAnswer("weiter");
    return kIdOk;
  }
  log_.Flush();
  const int answer = shown_.RunNetworkWarning();
  LogAnswer(answer == kIdOk ? "weiter" : "Abbrechen");
  return answer;
}
