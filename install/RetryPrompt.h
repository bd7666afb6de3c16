#pragma once
// The retry loop of a file the pass or its undo cannot change yet: another
// program holds it. The user may close that program and try again, or give
// up; a silent run answers Retry for a while, then Cancel (core/RunUserInterface).
#include <functional>
#include <string>

#include "platform/Platform.h"

// Calls `attempt` until it succeeds. After each failure shows the "Datei
// kopieren" prompt (Retry, Cancel) about `file` with `prompt`'s text for the
// failure's error, `beforeBox` running right before it. True when an attempt
// succeeded, false when the prompt was cancelled.
bool RetryWithPrompt(platform::Platform& sys, const std::string& file, const std::function<platform::Error()>& attempt,
                     const std::function<std::string(platform::Error)>& prompt,
                     const std::function<void()>& beforeBox = {});
