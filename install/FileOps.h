#pragma once
// The file operations of the installation pass: the in-use check of the main
// executable, clearing a read-only attribute and deleting a file with the
// failure texts the user sees.
#include <functional>
#include <memory>
#include <string>

#include "core/RetryPrompt.h"
#include "platform/Platform.h"

// Outcome of one in-use check.
struct ReplaceCheck {
  std::unique_ptr<platform::File> file;  // open for reading and writing; null on failure
  bool retry = false;                    // the file is shared by another program: ask again
  platform::Error error = platform::kErrorSuccess;  // why it could not be opened
  bool newFailure = false;  // a failure worth a log line: the loop's first, or another error than before
};

// Opens `path` for reading and writing without sharing restriction. On
// failure shows "Es ist ein Fehler beim Ersetzen der ..." with the system's
// text in an information box ("Kalmtor-Update"); for a sharing violation the
// box also asks to close all product programs and `retry` is set, unless
// the box was answered other than OK (a silent run that gave up, a box
// that could not be shown). `loop`, when given, counts the failure and asks
// as its prompt, so a prompt asked again is logged once.
ReplaceCheck OpenForReplace(platform::Platform& sys, const std::string& path, RetryLoop* loop = nullptr);

// True when the file is missing, cannot be opened (another program holds it)
// or is writable, also after its read-only attribute has been cleared here.
// False when the attributes cannot be read or the read-only bit stays set.
bool MakeWritable(platform::Platform& sys, const std::string& path);

// Deletes the file. True on success, for an empty path and for a missing
// file; false on any other failure, without showing anything. `failure`,
// when given, receives the deletion's error code (0 on success).
bool TryRemoveFile(platform::Platform& sys, const std::string& path, platform::Error* failure = nullptr);

// Deletes the file like TryRemoveFile; a failure is shown in the application
// message box as "Fehler beim Löschen von ..." with the error code and the
// German description of its category, and the run goes on. `beforeBox` runs
// right before the message is shown.
void RemoveFileOrReport(platform::Platform& sys, const std::string& path, const std::function<void()>& beforeBox = {});

// Category (0 to 14) of a file operation's failure for a Win32 error code;
// codes without a closer category give 1, unspecified error.
int FileErrorCategory(platform::Error code);

// German description of a category with `path` put in place of "%1", cut to
// at most 127 characters. Unknown categories are described as category 1.
std::string FileErrorDescription(int category, const std::string& path);
