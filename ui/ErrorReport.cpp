/*
 * Shows the error text in g_strErrorText in a message box and, when asked, ends the worker thread.
 * FormatErrorText fills that text, ReportError and AbortWorker show it, and the end path marks the
 * worker done, posts a close and throws WorkerExit.
 */
#include "ui/ErrorReport.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "app/Globals.h"
#include "ui/MessageBoxStyle.h"

using platform::Platform;

std::string GetSystemErrorText(Platform& sys, platform::Error code) { return sys.system.systemErrorText(code); }

void ReportError(UpdateDialogState& dlg, Platform& sys, bool end) {
  // An empty error text shows no box.
  if (!g_strErrorText.empty())
    sys.ui.dialogMessageBox(g_strErrorText, "Fehler", platform::kMbIconError | platform::kMbSystemModal);
  if (!end) return;
  // Set before the close is posted, so the dialog's close path finds the worker done.
  dlg.m_bWorkerDone = 1;
  sys.ui.postClose();
  throw WorkerExit{-1};
}

void AbortWorker(UpdateDialogState& dlg, Platform& sys) {
  ReportError(dlg, sys, true);
  throw WorkerExit{-1};  // not reached: the report above ends the worker
}

int AppMessageBox(Platform& sys, const std::string& text, std::uint32_t style) {
  return sys.ui.applicationMessageBox(text, WithDefaultIcon(style));
}

int DlgMessageBox(Platform& sys, const std::string& text, const char* caption, std::uint32_t style) {
  return sys.ui.dialogMessageBox(text, caption, style);
}

void FormatErrorText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  // Measures with a copy, since a va_list can be walked only once.
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::vector<char> buffer(length > 0 ? static_cast<std::size_t>(length) + 1 : 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  // A formatting failure leaves the error text empty.
  g_strErrorText.assign(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
}
