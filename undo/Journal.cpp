/*
 * Turns a Journal into its CR LF text and reads such text back, refusing any line it does not
 * understand. FormatJournal writes the header, the backup line, one line per step through
 * FormatStep, then the end and done lines as the flags say. ParseJournal splits the text into
 * whole lines and drops a cut-short tail. It then reads the backup line through ParseBackupLine
 * and each step through ParseStep. Every path read back must pass IsSafeEntryName, so a parsed
 * journal names only plain relative paths.
 */
#include "undo/Journal.h"

#include <cstdlib>
#include <sstream>

#include "core/TextFormat.h"
#include "payload/NameTests.h"


namespace {

constexpr const char* kHeader = "QuentaUpdate-Journal 1";
constexpr const char* kBackupWord = "Sicherungen ";
constexpr const char* kFolderWord = "Ordner ";
constexpr const char* kNewWord = "Neu ";
constexpr const char* kOldWord = "Alt ";
constexpr const char* kCadWord = "CAD ";
constexpr const char* kEndLine = "Ende";
constexpr const char* kDoneLine = "Fertig";
constexpr const char* kLineEnd = "\r\n";
constexpr const char* kNoBackups = "-";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A path the journal may name: plain, relative, inside the installation
// folder, as the payload's names must be.
bool IsInsideName(const std::string& path, std::string& reason) {
  if (IsSafeEntryName(path, reason)) return true;
  reason = "\"" + path + "\": " + reason;
  return false;
}

// One name without a folder part.
bool IsSingleName(const std::string& name, std::string& reason) {
  if (!IsInsideName(name, reason)) return false;
  if (name.find('\\') == std::string::npos) return true;
  reason = "\"" + name + "\" ist kein einfacher Name";
  return false;
}

bool ParseNumber(const std::string& text, int base, std::uint32_t& value) {
  // At most 10 characters, the length of 4294967295. The whole text must be used, and a sign is
  // refused because strtoul would negate it rather than fail.
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, base);
  if (end != text.c_str() + text.size() || text[0] == '-' || text[0] == '+' || parsed > 0xFFFFFFFFul) return false;
  value = static_cast<std::uint32_t>(parsed);
  return true;
}

// Splits off the first word of `rest` (up to a blank).
bool TakeWord(std::string& rest, std::string& word) {
  const auto blank = rest.find(' ');
  // Fails on a missing or leading blank, so every word is non-empty and something always follows
  // it. Example: "7 00000021 bin\Kalmtor.exe" gives "7", then "00000021", and leaves the path,
  // which may itself hold blanks.
  if (blank == std::string::npos || blank == 0) return false;
  word = rest.substr(0, blank);
  rest = rest.substr(blank + 1);
  return true;
}

// "<name> <volume> <index>" or "-".
bool ParseBackupLine(std::string rest, Journal& journal, std::string& reason) {
  if (rest == kNoBackups) return true;
  std::string name;
  std::string volume;
  // The index must be exactly 16 hex digits, so the strtoull below fits in 64 bits. The volume is
  // any hex number of up to 10 characters that fits in 32 bits.
  if (!TakeWord(rest, name) || !TakeWord(rest, volume) || !ParseNumber(volume, 16, journal.backupVolume) ||
      rest.size() != 16 || rest.find_first_not_of("0123456789ABCDEFabcdef") != std::string::npos) {
    reason = "Zeile nicht lesbar: Sicherungen " + rest;
    return false;
  }
  journal.backupIndex = std::strtoull(rest.c_str(), nullptr, 16);
  if (!IsSingleName(name, reason)) return false;
  // Only a folder of ours: a done journal has its backups removed from it.
  if (!StartsWith(name, kBackupFolderName)) {
    reason = "\"" + name + "\" ist kein Sicherungsordner";
    return false;
  }
  journal.backupFolder = name;
  return true;
}

std::optional<JournalStep> ParseStep(const std::string& line, std::string& reason) {
  JournalStep step;
  if (StartsWith(line, kFolderWord) || StartsWith(line, kNewWord)) {
    const bool folder = StartsWith(line, kFolderWord);
    step.kind = folder ? JournalStep::Kind::NewFolder : JournalStep::Kind::NewFile;
    step.path = line.substr(folder ? std::char_traits<char>::length(kFolderWord) : std::char_traits<char>::length(kNewWord));
    if (!IsInsideName(step.path, reason)) return std::nullopt;
    return step;
  }
  if (StartsWith(line, kOldWord)) {
    step.kind = JournalStep::Kind::OldFile;
    std::string rest = line.substr(std::char_traits<char>::length(kOldWord));
    std::string slot;
    std::string attributes;
    if (!TakeWord(rest, slot) || !TakeWord(rest, attributes) || !ParseNumber(slot, 10, step.slot) ||
        !ParseNumber(attributes, 16, step.attributes)) {
      reason = "Zeile nicht lesbar: " + line;
      return std::nullopt;
    }
    step.path = rest;
    if (!IsInsideName(step.path, reason)) return std::nullopt;
    return step;
  }
  if (StartsWith(line, kCadWord)) {
    step.kind = JournalStep::Kind::CadBackup;
    std::string rest = line.substr(std::char_traits<char>::length(kCadWord));
    std::string version;
    std::uint32_t number = 0;
    // The user backup name is one word and so cannot hold a blank; the main backup name is the
    // rest of the line. Both must then be single names.
    if (!TakeWord(rest, version) || !TakeWord(rest, step.path) || !ParseNumber(version, 10, number) ||
        (number != 3 && number != 4)) {
      reason = "Zeile nicht lesbar: " + line;
      return std::nullopt;
    }
    step.cadVersion = static_cast<int>(number);
    step.mainBackup = rest;
    if (!IsSingleName(step.path, reason) || !IsSingleName(step.mainBackup, reason)) return std::nullopt;
    return step;
  }
  reason = "Zeile nicht lesbar: " + line;
  return std::nullopt;
}

std::string FormatStep(const JournalStep& step) {
  switch (step.kind) {
    case JournalStep::Kind::NewFolder: return kFolderWord + step.path;
    case JournalStep::Kind::NewFile: return kNewWord + step.path;
    case JournalStep::Kind::OldFile:
      // Written in the forms ParseStep reads: the slot in decimal, the attributes as 8 hex digits,
      // the path last.
      return FormatText("%s%u %08X %s", kOldWord, static_cast<unsigned>(step.slot),
                        static_cast<unsigned>(step.attributes), step.path.c_str());
    case JournalStep::Kind::CadBackup:
      return FormatText("%s%d %s %s", kCadWord, step.cadVersion, step.path.c_str(), step.mainBackup.c_str());
  }
  // Reached only for a value outside the enum's four kinds.
  return std::string();
}

}  // namespace

std::string DoneLine() { return std::string(kDoneLine) + kLineEnd; }

std::string FormatJournal(const Journal& journal) {
  // An empty backup folder is written as "-", which ParseBackupLine reads back as no folder.
  const std::string backups =
      journal.backupFolder.empty()
          ? std::string(kNoBackups)
          : FormatText("%s %08X %016llX", journal.backupFolder.c_str(), static_cast<unsigned>(journal.backupVolume),
                       static_cast<unsigned long long>(journal.backupIndex));
  std::string text = std::string(kHeader) + kLineEnd + kBackupWord + backups + kLineEnd;
  for (const JournalStep& step : journal.steps) text += FormatStep(step) + kLineEnd;
  // ParseJournal accepts the done line only directly after the end line.
  if (journal.complete) text += std::string(kEndLine) + kLineEnd;
  if (journal.done) text += DoneLine();
  return text;
}

std::optional<Journal> ParseJournal(const std::string& whole, std::string& reason) {
  // A power cut may zero-fill what was written but not yet flushed: only
  // the end, as every write is flushed before the next change.
  const std::string text = whole.substr(0, whole.find_last_not_of('\0') + 1);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find(kLineEnd, start);
    // A last line without its line end was cut short while it was written.
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  // Cut short before its backup line: written before the first change.
  if ((lines.empty() && std::string(kHeader).rfind(text, 0) == 0) || (lines.size() == 1 && lines[0] == kHeader)) {
    return Journal{};
  }
  // Anything else lacking a header and a whole backup line is not this program's journal.
  if (lines.size() < 2 || lines[0] != kHeader) {
    reason = "kein Journal dieses Programms";
    return std::nullopt;
  }
  Journal journal;
  if (!StartsWith(lines[1], kBackupWord)) {
    reason = "Zeile nicht lesbar: " + lines[1];
    return std::nullopt;
  }
  if (!ParseBackupLine(lines[1].substr(std::char_traits<char>::length(kBackupWord)), journal, reason))
    return std::nullopt;
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // After the end line only one done line may follow; a second one or a step line is refused.
    if (journal.complete) {
      if (line == kDoneLine && !journal.done) {
        journal.done = true;
        continue;
      }
      reason = "Zeile nicht lesbar: " + line;
      return std::nullopt;
    }
    // Without an end line the loop ends with complete still false, and the steps read are not to
    // be undone.
    if (line == kEndLine) {
      journal.complete = true;
      continue;
    }
    std::optional<JournalStep> step = ParseStep(line, reason);
    if (!step) return std::nullopt;
    journal.steps.push_back(std::move(*step));
  }
  return journal;
}
