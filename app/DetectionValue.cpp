#include "app/DetectionValue.h"

#include "core/TextFormat.h"

bool WriteDetectionValue(platform::Platform& sys, RunLog& log) {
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

  const std::uint32_t access = platform::kKeyRead | platform::kKeyWrite;
  platform::KeyResult key = sys.registry.OpenKey(platform::kLocalMachine, kDetectionKey, access);
  if (!key.key) key = sys.registry.CreateKey(platform::kLocalMachine, kDetectionKey, access);
  platform::Error error = key.key ? platform::kErrorSuccess : key.error;
  if (key.key) {
    error = key.key->SetValue(kDetectionVersionValue, platform::kRegSz, version.c_str(),
                              static_cast<std::uint32_t>(version.size() + 1));
    if (error == platform::kErrorSuccess)
      error = key.key->SetValue(kDetectionDateValue, platform::kRegSz, date.c_str(),
                                static_cast<std::uint32_t>(date.size() + 1));
    if (error == platform::kErrorSuccess) key.key->Flush();
  }
  if (error != platform::kErrorSuccess) {
    log.Format("Erkennungswert nicht geschrieben: HKLM\\%s (Fehler %u)", kDetectionKey, static_cast<unsigned>(error));
    return false;
  }
  log.Format("Erkennungswert: HKLM\\%s, %s = %s, %s = %s", kDetectionKey, kDetectionVersionValue, version.c_str(),
             kDetectionDateValue, date.c_str());
  return true;
}

ExitCode FinalExitCode(const RunState& run, platform::Platform& sys, RunLog& log) {
  const ExitCode code = run.EndCode();
  if (code != ExitCode::kUpdated || !run.WorkerDone()) return code;
  return WriteDetectionValue(sys, log) ? code : ExitCode::kStepAfterCopyFailed;
}
