/*
 * Writes the opening and closing lines of a run's log. StartRunLog picks the file, first the /LOG
 * path and then the default place. Only once a file opens does it call LogRunStart, whose helpers
 * write "?" for anything the system cannot tell. LogRunEnd reads the copy's tally and the elapsed
 * time when the run is over.
 */
#include "app/RunRecord.h"

#include <string>

#include "app/AdminGate.h"
#include "core/TextFormat.h"

namespace {

constexpr std::uint32_t kOwnPathChars = 500;

std::string OwnVersion(platform::Platform& sys) {
  platform::FixedVersion own;
  if (sys.versions.OwnVersion(own) != platform::kErrorSuccess) return "?";
  // The high and low 16 bits of each half give the four parts, so a fileVersionMS of 0x00050002
  // yields "5.2" as the first two.
  return FormatText("%u.%u.%u.%u", own.fileVersionMS >> 16, own.fileVersionMS & 0xFFFF, own.fileVersionLS >> 16,
                    own.fileVersionLS & 0xFFFF);
}

std::string WindowsVersion(platform::Platform& sys) {
  platform::OsVersion version;
  if (!sys.system.GetVersion(version)) return "?";
  return FormatText("%u.%u (Build %u)", version.major, version.minor, version.build);
}

std::string OwnPath(platform::Platform& sys) {
  std::string path;
  return sys.security.OwnPath(path, kOwnPathChars) ? path : std::string("?");
}

std::string UserName(platform::Platform& sys) {
  const std::string user = sys.security.ToThreadCodePage(sys.security.UserName());
  return user.empty() ? std::string("?") : user;
}

const char* AdminText(const AdminAnswer& admin) {
  // An answered value of 0 means the check gave no answer, which is logged as "?" rather than as
  // "nein".
  if (admin.answered == 0) return "?";
  return admin.isAdmin ? "ja" : "nein";
}

}  // namespace

void LogRunStart(RunLog& log, platform::Platform& sys, const RunOptions& options) {
  log.Format("Start: QuentaUpdate %s, %s", OwnVersion(sys).c_str(), OwnPath(sys).c_str());
  log.Format("Befehlszeile: %s", sys.system.CommandLine().c_str());
  const AdminAnswer admin = IsUserAdmin(sys);
  log.Format("Windows %s, Benutzer %s, Administrator: %s", WindowsVersion(sys).c_str(), UserName(sys).c_str(),
             AdminText(admin));
  if (options.silent) {
    log.Format("Still (/S): Warten höchstens %u s, CAD ersetzen: %s", static_cast<unsigned>(options.waitSeconds),
               options.cadReplace ? "ja" : "nein");
  } else {
    log.Write("Interaktiv");
  }
}

void StartRunLog(RunLog& log, platform::Platform& sys, const RunOptions& options) {
  const AdminAnswer admin = IsUserAdmin(sys);
  // Only a definite yes counts as elevated, so an unanswered check chooses the non-elevated
  // default place.
  const bool elevated = admin.answered == 1 && admin.isAdmin == 1;
  std::string note;
  std::string problem;
  bool opened = !options.logPath.empty() && log.Reopen(options.logPath, problem);
  // A note is made only when a /LOG path was given and could not be opened; the lines below then
  // add where the log went instead.
  if (!options.logPath.empty() && !opened) note = "/LOG=" + options.logPath + " nicht verwendbar: " + problem;
  if (!opened) {
    const std::string fallback = DefaultLogPath(sys, elevated);
    if (!fallback.empty()) opened = log.Reopen(fallback, problem);
    if (!note.empty()) note += opened ? "; Protokoll stattdessen in " + fallback : "; kein Protokoll";
  }
  if (!opened) {
    // Nowhere to write: never try the refused path again at a later flush.
    log.Close();
    return;
  }
  LogRunStart(log, sys, options);
  if (!note.empty()) log.Write(note);
  for (const std::string& line : options.problems)
    log.Format("Befehlszeile: %s", line.c_str());
  log.Flush();
}

void LogRunEnd(RunLog& log, const RunState& run, ExitCode code, std::uint64_t elapsedMs, const char* words) {
  const CopyTally::Figures copy = run.tally.Read();
  // The elapsed time is split into whole seconds and zero-padded milliseconds, so 12345 ms prints
  // as "12.345 s".
  log.Format("Ende: %s, Exit-Code %d, %llu Bytes geschrieben, Dateien: %s, %llu.%03u s", words ? words : ExitCodeText(code),
             ProcessExitCode(code), static_cast<unsigned long long>(copy.bytes), EntriesText(copy).c_str(),
             static_cast<unsigned long long>(elapsedMs / 1000), static_cast<unsigned>(elapsedMs % 1000));
}
