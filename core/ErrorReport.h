#pragma once
// How failures reach the user: the shared error text, the system's error
// text, the message-box forms and the worker's report routine.
#include <cstdint>
#include <string>

#include "platform/Platform.h"

// The one shared error text every failure message is formatted into. Written
// by the start-up sequence before the worker exists, then only by the worker.
extern std::string g_strErrorText;

// Thrown by the ending form of the report routine and caught only at the top
// of the worker, which then ends the run with `exitCode`. Unwinding stands in
// for the thread end: nothing after the report runs.
struct WorkerExit {
  int exitCode;
};

// The system's text for a Win32 error code, as it comes (with its line end);
// empty when the system has none.
std::string GetSystemErrorText(platform::Platform& sys, platform::Error code);

// The worker's failure end: fills g_strErrorText from `format` and its
// arguments (printf), shows it in the error box ("Fehler", MB_ICONERROR |
// MB_SYSTEMMODAL, owned by the dialog), then throws WorkerExit{-1}: the
// worker's end of run then marks the worker done and posts the close, as
// after every run.
[[noreturn]] void AbortWorker(platform::Platform& sys, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same error box for a failure the worker goes on after: fills
// g_strErrorText, shows it and returns.
void ShowError(platform::Platform& sys, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The application message box: caption the program name; when `style` has no
// icon, OK and OK/Cancel boxes get the exclamation icon, Yes/No boxes the
// question icon. Returns the button pressed. `topic` says what the box is
// for; a silent run answers by it.
int AppMessageBox(platform::Platform& sys, const platform::BoxTopic& topic, const std::string& text,
                  std::uint32_t style = platform::kMbOk);

// The dialog message box: owned by the dialog, caption as given (null: the
// program name), style as given; `topic` as for AppMessageBox.
int DlgMessageBox(platform::Platform& sys, const platform::BoxTopic& topic, const std::string& text,
                  const char* caption, std::uint32_t style);

// printf-style formatting into g_strErrorText, replacing its content.
void FormatErrorText(const char* format, ...) __attribute__((format(printf, 1, 2)));
