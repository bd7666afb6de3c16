#pragma once
// How failures reach the user: the shared error text, the system's error
// text, the message-box forms and the worker's report routine.
#include <cstdint>
#include <string>

#include "platform/Platform.h"

// The one shared error text: the text of the failure shown last. Assigned
// only by ShowFailure; on the start-up before the worker exists, then only
// on the worker.
extern std::string g_strErrorText;

// A failure, built where it happens: its text and the box that shows it.
struct Failure {
  // The error box ("Fehler", MB_ICONERROR | MB_SYSTEMMODAL, owned by the
  // dialog) or the application box (the program name, the default icon).
  enum class Box { Error, Application };

  std::string text;  // empty: nothing is shown
  Box box = Box::Error;
  platform::BoxPurpose purpose = platform::BoxPurpose::Error;
};

// Puts the failure's text into g_strErrorText and shows it in its box; an
// empty text shows nothing. The one place that assigns g_strErrorText.
void ShowFailure(platform::Platform& sys, const Failure& failure);

// Thrown by EndWorker only and caught only at the top of the worker, which
// then ends the run; `exitCode` is the thread's. Unwinding stands in for the
// thread end: nothing after the ending runs.
struct WorkerExit {
  int exitCode;
};

// The worker's one way to end early. After a failure (`exitCode` -1) shows
// `failure` (ShowFailure), then throws WorkerExit: the worker's end of run
// then marks the worker done and posts the close, as after every run. A
// close by the user during the wait or a silent wait that gave up end with
// 0 and show nothing.
[[noreturn]] void EndWorker(platform::Platform& sys, int exitCode, const Failure& failure = {});

// The system's text for a Win32 error code, as it comes (with its line end);
// empty when the system has none.
std::string GetSystemErrorText(platform::Platform& sys, platform::Error code);

// The worker's failure end in the error box: the failure's text from
// `format` and its arguments (printf), handed to EndWorker with -1.
[[noreturn]] void AbortWorker(platform::Platform& sys, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The same error box for a failure the worker goes on after (ShowFailure);
// returns once it is closed.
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

