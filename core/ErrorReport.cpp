#include "core/ErrorReport.h"

#include <cstdarg>

#include "core/TextFormat.h"
#include "dialog/MessageBoxStyle.h"

using platform::Platform;

std::string g_strErrorText;

std::string GetSystemErrorText(Platform& sys, platform::Error code) { return sys.system.SystemErrorText(code); }

void ReportError(Platform& sys, bool end) {
  if (!g_strErrorText.empty())
    sys.ui.DialogMessageBox(g_strErrorText, "Fehler", platform::kMbIconError | platform::kMbSystemModal);
  if (end) throw WorkerExit{-1};
}

void AbortWorker(Platform& sys) {
  ReportError(sys, true);
  throw WorkerExit{-1};  // not reached: the report above ends the worker
}

int AppMessageBox(Platform& sys, const std::string& text, std::uint32_t style) {
  return sys.ui.ApplicationMessageBox(text, WithDefaultIcon(style));
}

int DlgMessageBox(Platform& sys, const std::string& text, const char* caption, std::uint32_t style) {
  return sys.ui.DialogMessageBox(text, caption, style);
}

void FormatErrorText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_strErrorText = FormatTextV(format, args);
  va_end(args);
}
