/*
 * Ends the pass on a failure: Abort formats its text, brings the progress bar up to date and then
 * hands over to AbortWorker. RefuseLink, CheckPlain and HoldPlain each end in Abort when their
 * check fails.
 */
#include "install/PassEnds.h"

#include <cstdarg>

#include "core/ErrorReport.h"
#include "core/TextFormat.h"

void PassEnds::Abort(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatTextV(format, args);
  va_end(args);
  progress_.Flush();
  AbortWorker(sys_, "%s", text.c_str());
}

void PassEnds::RefuseLink(const std::string& refusal) {
  log_.Format("Verknüpfung: %s", refusal.c_str());
  // linkRefused is set only before the run starts changing anything; a link met after that ends
  // the run as a failed copy.
  report_.linkRefused = !report_.changing;
  Abort("Im Installationsverzeichnis ist eine Verknüpfung (Link) auf einen anderen Ort:\n%s\n"
        "Das Update wird nicht ausgeführt, es wurde nichts verändert.",
        refusal.c_str());
}

void PassEnds::CheckPlain(const LinkCheck& check) {
  if (!check.refusal.empty()) RefuseLink(check.refusal);
}

void PassEnds::HoldPlain(const LinkCheck& check, const std::string& folder) {
  CheckPlain(check);
  // A folder that is not there passes; any other failure to open it ends the run.
  if (check.error == platform::kErrorSuccess || check.error == platform::kErrorFileNotFound ||
      check.error == platform::kErrorPathNotFound)
    return;
  Abort("Das Verzeichnis %s konnte nicht geöffnet werden\nFehlerart: %s", folder.c_str(),
        GetSystemErrorText(sys_, check.error).c_str());
}
