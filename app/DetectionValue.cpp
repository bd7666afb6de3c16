/*
 * Records an installed update for detection and settles the run's final exit code. FinalExitCode
 * checks the run state first and calls WriteDetectionValue only for a worker outcome that
 * installed. That function reads the Updater's own file version and today's local date, and writes
 * them as two strings under kDetectionKey in the local-machine hive.
 */
#include "app/DetectionValue.h"

#include <string>

#include "core/TextFormat.h"

namespace {

platform::Error WriteString(platform::RegistryKey& key, const char* name, const std::string& text) {
  return key.SetValue(name, platform::kRegSz, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

}  // namespace

bool WriteDetectionValue(platform::Platform& sys, RunLog& log, UpdateKind kind) {
  platform::FixedVersion own;
  if (const platform::Error error = sys.versions.OwnVersion(own)) {
    log.Format("Erkennungswert nicht geschrieben: eigene Version nicht lesbar (Fehler %u)",
               static_cast<unsigned>(error));
    return false;
  }
  const std::string version = FormatText("%u.%u.%u.%u", own.fileVersionMS >> 16, own.fileVersionMS & 0xFFFF,
                                         own.fileVersionLS >> 16, own.fileVersionLS & 0xFFFF);
  const platform::LocalTime now = sys.system.LocalTimeNow();
  const std::string date = FormatText("%04u-%02u-%02u", now.year, now.month, now.day);
  const DetectionNames names = DetectionNamesOf(kind);

  const std::uint32_t access = platform::kKeyRead | platform::kKeyWrite;
  platform::KeyResult key = sys.registry.OpenKey(platform::kLocalMachine, kDetectionKey, access);
  if (!key.key) key = sys.registry.CreateKey(platform::kLocalMachine, kDetectionKey, access);
  // error holds the create failure when no key was got, otherwise the first write failure; the
  // date is written only after the version succeeds, and the key is flushed only after both.
  platform::Error error = key.key ? platform::kErrorSuccess : key.error;
  if (key.key) {
    error = WriteString(*key.key, names.version, version);
    if (error == platform::kErrorSuccess) error = WriteString(*key.key, names.date, date);
    if (error == platform::kErrorSuccess) key.key->Flush();
  }
  if (error != platform::kErrorSuccess) {
    log.Format("Erkennungswert nicht geschrieben: HKLM\\%s, %s (Fehler %u)", kDetectionKey, names.version,
               static_cast<unsigned>(error));
    return false;
  }
  log.Format("Erkennungswert: HKLM\\%s, %s = %s, %s = %s", kDetectionKey, names.version, version.c_str(), names.date,
             date.c_str());
  return true;
}

ExitCode FinalExitCode(const RunState& run, platform::Platform& sys, RunLog& log, UpdateKind kind) {
  // A run ended before the worker finished keeps the code it was ended with.
  if (!run.WorkerDone()) return run.EndCode();
  const WorkerOutcome& outcome = run.Outcome();
  if (!outcome.Installed()) return ExitCodeFor(outcome);
  // A pending restart still counts as installed, so the detection value is written.
  if (outcome.afterCopy == AfterCopyOutcome::RestartPending)
    log.Write("Neustart ausstehend: das Laufzeitpaket verlangt einen Neustart (Exit-Code 3010); die Dateien sind "
              "aktualisiert");
  const bool written = WriteDetectionValue(sys, log, kind);
  return ExitCodeFor(outcome, written ? DetectionWrite::Written : DetectionWrite::Failed);
}
