/*
 * Repeats a failing file operation for as long as the user answers Retry, with no limit on the
 * number of tries.
 */
#include "install/RetryPrompt.h"

#include "core/ErrorReport.h"

bool RetryWithPrompt(platform::Platform& sys, const std::string& file, const std::function<platform::Error()>& attempt,
                     const std::function<std::string(platform::Error)>& prompt,
                     const std::function<void()>& beforeBox) {
  for (;;) {
    const platform::Error error = attempt();
    if (error == platform::kErrorSuccess) return true;
    const std::string text = prompt(error);
    if (beforeBox) beforeBox();
    // Any answer other than Retry ends the loop with false.
    if (DlgMessageBox(sys, {platform::BoxPurpose::RetryPrompt, file}, text, "Datei kopieren",
                      platform::kMbRetryCancel) != platform::kIdRetry)
      return false;
  }
}
