/*
 * Sends every failure text through ShowFailure, which records it in the shared error text before
 * it picks the error box or the application box. The printf-style reporters format first.
 * ShowError then returns to the worker, and AbortWorker ends the worker through EndWorker, which
 * unwinds by throwing WorkerExit.
 */
#include "core/ErrorReport.h"

#include <cstdarg>

#include "core/TextFormat.h"
#include "dialog/MessageBoxStyle.h"

using platform::Platform;

std::string g_strErrorText;

std::string GetSystemErrorText(Platform& sys, platform::Error code) { return sys.system.SystemErrorText(code); }

void ShowFailure(Platform& sys, const Failure& failure) {
  g_strErrorText = failure.text;
  // The text is stored even when it is empty, so an empty failure clears the shared text and shows
  // no box.
  if (g_strErrorText.empty()) return;
  if (failure.box == Failure::Box::Application) {
    AppMessageBox(sys, failure.purpose, g_strErrorText);
    return;
  }
  sys.ui.DialogMessageBox(failure.purpose, g_strErrorText, "Fehler", platform::kMbIconError | platform::kMbSystemModal);
}

void EndWorker(Platform& sys, int exitCode, const Failure& failure) {
  if (exitCode != 0) ShowFailure(sys, failure);
  throw WorkerExit{exitCode};
}

void AbortWorker(Platform& sys, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatTextV(format, args);
  // va_end runs before EndWorker because EndWorker never returns but throws, and the argument list
  // must be closed before the unwinding.
  va_end(args);
  EndWorker(sys, -1, {text});
}

void ShowError(Platform& sys, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatTextV(format, args);
  va_end(args);
  ShowFailure(sys, {text});
}

int AppMessageBox(Platform& sys, const platform::BoxTopic& topic, const std::string& text, std::uint32_t style) {
  return sys.ui.ApplicationMessageBox(topic, text, WithDefaultIcon(style));
}

int DlgMessageBox(Platform& sys, const platform::BoxTopic& topic, const std::string& text, const char* caption,
                  std::uint32_t style) {
  return sys.ui.DialogMessageBox(topic, text, caption, style);
}

