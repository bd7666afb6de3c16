#include "core/ErrorReport.h"

#include <cstdarg>

#include "core/TextFormat.h"
#include "dialog/MessageBoxStyle.h"

using platform::Platform;

std::string g_strErrorText;

std::string GetSystemErrorText(Platform& sys, platform::Error code) { return sys.system.SystemErrorText(code); }

namespace {

// Shows g_strErrorText in the error box; an empty text shows nothing.
void ShowErrorText(Platform& sys) {
  if (!g_strErrorText.empty())
    sys.ui.DialogMessageBox(platform::BoxPurpose::Error, g_strErrorText, "Fehler",
                            platform::kMbIconError | platform::kMbSystemModal);
}

}  // namespace

void AbortWorker(Platform& sys, const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_strErrorText = FormatTextV(format, args);
  va_end(args);
  ShowErrorText(sys);
  throw WorkerExit{-1};
}

void ShowError(Platform& sys, const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_strErrorText = FormatTextV(format, args);
  va_end(args);
  ShowErrorText(sys);
}

int AppMessageBox(Platform& sys, const platform::BoxTopic& topic, const std::string& text, std::uint32_t style) {
  return sys.ui.ApplicationMessageBox(topic, text, WithDefaultIcon(style));
}

int DlgMessageBox(Platform& sys, const platform::BoxTopic& topic, const std::string& text, const char* caption,
                  std::uint32_t style) {
  return sys.ui.DialogMessageBox(topic, text, caption, style);
}

void FormatErrorText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_strErrorText = FormatTextV(format, args);
  va_end(args);
}
