#include "payload/NameTests.h"

#include <algorithm>

std::string UpperCased(std::string_view text) {
  std::string copy(text);
  // Only a-z: code page 1252 letters above 127 stay as packaged.
  std::transform(copy.begin(), copy.end(), copy.begin(), [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return copy;
}

bool ContainsMarker(std::string_view text, std::string_view marker) {
  return UpperCased(text).find(UpperCased(marker)) != std::string::npos;
}

namespace {

bool IsForbiddenCharacter(unsigned char c) {
  if (c < 0x20) return true;
  switch (c) {
    case ':':  // drive letter or alternate data stream
    case '/':  // a second separator would slip past the component checks
    case '<':
    case '>':
    case '"':
    case '|':
    case '?':
    case '*':
      return true;
    default:
      return false;
  }
}

// Windows opens these devices in any folder, in any letter case and with any
// extension: "Hilfe\NUL.txt" is written into the NUL device. It also counts
// the superscripts 1, 2 and 3 (code page 1252 B9, B2, B3) as digits here.
bool IsDeviceName(std::string_view component) {
  std::string_view base = component.substr(0, component.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string upper = UpperCased(base);
  if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL" || upper == "CONIN$" || upper == "CONOUT$")
    return true;
  if (upper.size() != 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  const auto digit = static_cast<unsigned char>(upper[3]);
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

// Windows gives a long name a short alias such as KALMTO~1.EXE and opens the
// long-named file under it.
bool HasShortNameForm(std::string_view component) {
  for (std::size_t at = component.find('~'); at != std::string_view::npos; at = component.find('~', at + 1))
    if (at + 1 < component.size() && component[at + 1] >= '0' && component[at + 1] <= '9') return true;
  return false;
}

bool NamesAProgram(std::string_view component) {
  return ContainsMarker(component, "KALMTOR.EXE") || ContainsMarker(component, "OSTREL.EXE");
}

}  // namespace

std::optional<NameProblem> FindNameProblem(std::string_view name) {
  if (name.empty()) return NameProblem{NameRule::Empty, {}, 0};
  if (name.front() == '\\' || name.back() == '\\') return NameProblem{NameRule::EdgeBackslash, {}, 0};
  for (const char c : name) {
    if (IsForbiddenCharacter(static_cast<unsigned char>(c))) return NameProblem{NameRule::ForbiddenCharacter, {}, c};
  }
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('\\', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty()) return NameProblem{NameRule::EmptyPart, {}, 0};
    if (part == "." || part == "..") return NameProblem{NameRule::DotPart, part, 0};
    // Windows drops a trailing dot or blank: "liesmich.txt." becomes "liesmich.txt".
    if (part.back() == '.') return NameProblem{NameRule::TrailingDot, part, 0};
    if (part.back() == ' ') return NameProblem{NameRule::TrailingBlank, part, 0};
    if (IsDeviceName(part)) return NameProblem{NameRule::DeviceName, part, 0};
    if (HasShortNameForm(part)) return NameProblem{NameRule::ShortName, part, 0};
    if (end < name.size() && NamesAProgram(part)) return NameProblem{NameRule::ProgramFolder, part, 0};
    start = end + 1;
  }
  return std::nullopt;
}

std::string GermanReason(const NameProblem& problem) {
  const std::string part = "der Pfadteil \"" + std::string(problem.part) + "\"";
  switch (problem.rule) {
    case NameRule::Empty:
      return "der Name ist leer";
    case NameRule::EdgeBackslash:
      return "der Name beginnt oder endet mit einem Backslash";
    case NameRule::ForbiddenCharacter:
      return "der Name enthält ein unzulässiges Zeichen";
    case NameRule::EmptyPart:
      return "der Name enthält einen leeren Pfadteil";
    case NameRule::DotPart:
      return "der Name enthält den Pfadteil \"" + std::string(problem.part) + "\"";
    case NameRule::TrailingDot:
      return part + " endet mit einem Punkt";
    case NameRule::TrailingBlank:
      return part + " endet mit einem Leerzeichen";
    case NameRule::ShortName:
      return part + " hat die Form eines kurzen Dateinamens";
    case NameRule::ProgramFolder:
      return "der Ordner \"" + std::string(problem.part) + "\" trägt den Namen eines Programms";
    case NameRule::DeviceName:
      break;
  }
  return part + " ist ein Gerätename von Windows";
}

bool IsSafeEntryName(std::string_view name, std::string& reason) {
  const std::optional<NameProblem> problem = FindNameProblem(name);
  if (problem) reason = GermanReason(*problem);
  return !problem;
}
