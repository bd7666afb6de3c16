/*
 * Maps Win32 errors to German messages and wraps the pass's opens, attribute changes and deletions
 * around them. FileErrorCategory picks an index into kCategoryTexts, and FileErrorDescription puts
 * the path into that text. OpenForReplace and RemoveFileOrReport show a failure to the user
 * themselves; MakeWritable and TryRemoveFile only report it to the caller.
 */
#include "install/FileOps.h"

#include "core/ErrorReport.h"

using platform::Error;
using platform::Platform;

namespace {

// The German texts of the file-error categories, "%1" standing for the path.
constexpr const char* kCategoryTexts[] = {
    "Kein Fehler aufgetreten.",
    "Unbekannter Fehler beim Zugriff auf %1.",
    "%1 wurde nicht gefunden.",
    "%1 enthält eine falsche Pfadangabe.",
    "%1 konnte nicht geöffnet werden, da zu viele Dateien geöffnet sind.",
    "Zugriff auf %1 wurde verweigert.",
    "%1 wurde ein falsches Dateihandle zugeordnet.",
    "Das Verzeichnis %1 konnte nicht entfernt werden, da es das aktuelle Verzeichnis ist.",
    "%1 konnte nicht erstellt werden, da das Verzeichnis voll ist.",
    "Positionierungsfehler auf %1.",
    "Hardware-E/A-Fehler beim Zugriff auf %1.",
    "Freigabeverletzung beim Zugriff auf %1.",
    "Sperrverletzung beim Zugriff auf %1.",
    "Beim Zugriff auf %1 wurde ein voller Datenträger gemeldet.",
    "Es wurde versucht, auf eine Stelle hinter dem Ende von %1 zuzugreifen.",
};
// The table's length bounds every category index FileErrorDescription accepts, so a text added to
// the table needs no other change.
constexpr int kCategoryCount = static_cast<int>(sizeof kCategoryTexts / sizeof kCategoryTexts[0]);
constexpr std::size_t kMaxDescriptionLength = 127;

constexpr int kCategoryUnspecified = 1;

}  // namespace

// Each result indexes kCategoryTexts: kErrorDiskFull gives 13, whose text reports a full disk.
// Several codes share one text, for example every bad-path error gives 3.
int FileErrorCategory(Error code) {
  using namespace platform;
  switch (code) {
    case kErrorSuccess: return 0;
    case kErrorFileNotFound: return 2;
    case kErrorPathNotFound: case kErrorInvalidDrive: case kErrorInvalidName: case kErrorBadPathname:
    case kErrorFilenameExcedRange:
      return 3;
    case kErrorTooManyOpenFiles: return 4;
    case kErrorAccessDenied: case kErrorWriteProtect: case kErrorFileExists:
      return 5;
    case kErrorInvalidHandle: return 6;
    case kErrorCurrentDirectory: return 7;
    case kErrorNoMoreFiles: return 8;
    case kErrorSeek: return 9;
    case kErrorNotReady: case kErrorCrc: case kErrorWriteFault: case kErrorReadFault: case kErrorGenFailure:
      return 10;
    case kErrorSharingViolation: return 11;
    case kErrorLockViolation: return 12;
    case kErrorHandleDiskFull: case kErrorDiskFull: return 13;
    case kErrorHandleEof: return 14;
    default: return kCategoryUnspecified;
  }
}

std::string FileErrorDescription(int category, const std::string& path) {
  // An index outside the table, such as -1 or 20, falls back to the unspecified-error text rather
  // than reading past the array.
  if (category < 0 || category >= kCategoryCount) category = kCategoryUnspecified;
  std::string text = kCategoryTexts[category];
  // Only the first "%1" is replaced; no text in the table has a second one.
  if (const auto marker = text.find("%1"); marker != std::string::npos) text.replace(marker, 2, path);
  // The cut counts chars and is applied after the path is inserted, so a long path can lose its
  // end and the sentence's tail.
  if (text.size() > kMaxDescriptionLength) text.resize(kMaxDescriptionLength);
  return text;
}

ReplaceCheck OpenForReplace(Platform& sys, const std::string& path, RetryLoop* loop) {
  platform::OpenResult opened =
      sys.files.Open(path, platform::kGenericRead | platform::kGenericWrite,
                     platform::kFileShareRead | platform::kFileShareWrite, platform::kOpenExisting);
  // On success, retry stays false and no box is shown.
  if (opened.file) return {std::move(opened.file), false, platform::kErrorSuccess};

  std::string text = "Es ist ein Fehler beim Ersetzen der " + path + " aufgetreten!\n" +
                     "Fehlerart: " + GetSystemErrorText(sys, opened.error);
  const bool shared = opened.error == platform::kErrorSharingViolation;
  if (shared) {
    text += "Falls Sie eine Netzwerklizenz haben, ist es wahrscheinlich das noch ein Kalmtorprogramm läuft!\n";
    text += "Alle Kalmtorprogramme beenden und dann auf \"OK\" drücken!";
  }
  // Without a loop every failure counts as new. With one, the loop decides, so a prompt repeated
  // for the same error is logged once.
  const bool newFailure = loop == nullptr || loop->Failed(opened.error);
  const platform::BoxTopic topic = loop != nullptr ? loop->Topic(platform::BoxPurpose::InUsePrompt)
                                                   : platform::BoxTopic{platform::BoxPurpose::InUsePrompt, path};
  const int answer = DlgMessageBox(sys, topic, text, "Kalmtor-Update", platform::kMbOk | platform::kMbIconInformation);
  // Retry needs both a sharing violation and an OK answer; any other error ends the check with
  // retry false, even after OK.
  return {nullptr, shared && answer == platform::kIdOk, opened.error, newFailure};
}

bool MakeWritable(Platform& sys, const std::string& path) {
  // The probe with no access succeeds on any existing file, also one held
  // without sharing; a failure means there is nothing to make writable.
  if (!sys.files.Open(path, 0, 0, platform::kOpenExisting).file) return true;

  std::uint32_t attributes = 0;
  if (sys.files.GetAttributes(path, attributes) != platform::kErrorSuccess) return false;
  if ((attributes & platform::kAttributeReadOnly) == 0) return true;
  if (sys.files.SetAttributes(path, attributes & ~platform::kAttributeReadOnly) != platform::kErrorSuccess)
    return false;
  // Reading the attributes again confirms the clear took effect instead of trusting SetAttributes'
  // result alone.
  if (sys.files.GetAttributes(path, attributes) != platform::kErrorSuccess) return false;
  return (attributes & platform::kAttributeReadOnly) == 0;
}

bool TryRemoveFile(Platform& sys, const std::string& path, Error* failure) {
  // An empty path leaves `failure` untouched.
  if (path.empty()) return true;
  const Error error = sys.files.Delete(path);
  if (failure != nullptr) *failure = error;
  // A missing file counts as removed, so deleting twice succeeds.
  return error == platform::kErrorSuccess || error == platform::kErrorFileNotFound;
}

void RemoveFileOrReport(Platform& sys, const std::string& path, const std::function<void()>& beforeBox) {
  Error error = platform::kErrorSuccess;
  if (TryRemoveFile(sys, path, &error)) return;
  const std::string description = FileErrorDescription(FileErrorCategory(error), path);
  // The error is printed as a signed 32-bit number next to its category's description.
  const std::string code = std::to_string(static_cast<std::int32_t>(error));
  // The caller's hook, such as a progress flush, runs only on failure and before the box blocks.
  if (beforeBox) beforeBox();
  AppMessageBox(sys, platform::BoxPurpose::Error,
                "Fehler beim Löschen von " + path + "\nFehlergrund(" + code + "): " + description, platform::kMbOk);
}
