/*
 * Prints the plan that PlanUpdate derives from a container's entry names, once as indented text
 * lines and once as a single JSON object. Both printers collect the names in entry order, pass
 * them to PlanUpdate and AfterCopyActions, and then look names up in that same list by the indices
 * the plan returns. Names are converted from CP1252 to UTF-8 only when printed. Both forms end
 * with the full tables of Updater switches and exit codes.
 */
#include "PlanText.h"

#include <string>
#include <string_view>
#include <vector>

#include "Cp1252.h"
#include "Json.h"
#include "payload/UpdatePlan.h"

namespace {

// Position i in the result is entry i, which is what makes the plan's indices usable as lookups
// into this list.
std::vector<std::string_view> EntryNames(const PayloadContainer& c) {
  std::vector<std::string_view> names;
  for (std::uint32_t i = 0; i < c.EntryCount(); ++i) names.push_back(c.EntryName(i));
  return names;
}

// Emits the names in the order the indices are given: indices {2, 0} give ["<name 2>", "<name
// 0>"], and an empty index list gives "[]".
std::string JsonNames(const std::vector<std::string_view>& names, const std::vector<std::uint32_t>& indices) {
  std::string out = "[";
  for (std::size_t i = 0; i < indices.size(); ++i)
    out += (i ? ", " : "") + JsonString(Cp1252ToUtf8(names[indices[i]]));
  return out + "]";
}

// Full breaks out of the switch to the shared return, so any value not listed also reads as a full
// update.
const char* KindInWords(UpdateKind kind) {
  switch (kind) {
    case UpdateKind::Catalogue:
      return "catalogue data update (no wait for running programs, no network warning)";
    case UpdateKind::Cad3:
      return "Vireplan 3 update (the companion CAD product's setup)";
    case UpdateKind::Cad4:
      return "Vireplan 4 update (the companion CAD product's setup)";
    case UpdateKind::Full:
      break;
  }
  return "full update (network warning, waits while Kalmtor or Ostrel runs)";
}

// Only a count of exactly 1 is singular, so 0 gives "0 entries".
std::string Entries(std::size_t count) { return std::to_string(count) + (count == 1 ? " entry" : " entries"); }

}  // namespace

void PrintPlan(const PayloadContainer& c, std::ostream& out) {
  const std::vector<std::string_view> names = EntryNames(c);
  const UpdatePlan plan = PlanUpdate(names);
  const AfterCopy after = AfterCopyActions(plan, names);
  out << "plan: " << UpdateKindName(plan.kind) << ", a " << KindInWords(plan.kind) << "\n";
  // cadSetupIndex is read only when cadSetup is set.
  if (plan.cadSetup)
    out << "  CAD setup: " << Cp1252ToUtf8(names[plan.cadSetupIndex]) << (plan.cad32Bit ? " (32-bit)" : "") << "\n";
  for (const std::uint32_t i : plan.staged)
    out << "  staged, then renamed over the "
        << (StagingOf(names[i]) == Staging::MainProgram ? "bin\\KALMTOR.EXE" : "bin\\OSTREL.EXE") << ": "
        << Cp1252ToUtf8(names[i]) << "\n";
  if (!plan.skippedWhenFolderFails.empty())
    out << "  left out where \"Dokumente\" or \"Fotoaufmass\" cannot be created: "
        << Entries(plan.skippedWhenFolderFails.size()) << "\n";
  out << "  DIN 18599 files: "
      << (plan.din18599 ? "written" : "not written (no entry name holds \"InstallDIN18599\")");
  // The count is added only when DIN 18599 files are not written and some entries lie below
  // bin\DIN18599.
  if (!plan.din18599 && !plan.din18599Entries.empty())
    out << ", " << Entries(plan.din18599Entries.size()) << " below bin\\DIN18599 left out";
  // The condition appears in parentheses only when it is not empty; the actions are then numbered
  // from 1.
  out << "\n  after the copy" << (after.condition.empty() ? "" : " (" + after.condition + ")") << ":\n";
  for (std::size_t i = 0; i < after.actions.size(); ++i) out << "    " << i + 1 << ". " << after.actions[i] << "\n";
  out << "  detection value, written once the update is installed (exit 0 or 3010): " << after.detection << "\n";
  out << "  the Updater's switches (exit codes and the log: docs/deployment.md):\n";
  for (const UpdaterSwitch& option : kUpdaterSwitches) out << "    " << option.example << "  " << option.effect << "\n";
  out << "  the Updater's exit codes (for a software-distribution tool: success, retry, restart or failure):\n";
  for (const UpdaterExitCode& exit : kUpdaterExitCodes)
    out << "    " << exit.code << "  " << ExitCodeClassName(exit.tool) << "  " << exit.meaning << "\n";
}

void PrintPlanJson(const PayloadContainer& c, std::ostream& out) {
  const std::vector<std::string_view> names = EntryNames(c);
  const UpdatePlan plan = PlanUpdate(names);
  const AfterCopy after = AfterCopyActions(plan, names);
  // std::boolalpha stays set on `out` after return, so later booleans on that stream also print as
  // true/false. "cadSetup" is null when the plan has no CAD setup, and "skippedWhenPresent"
  // carries skippedWhenFolderFails.
  out << "{\"kind\": " << JsonString(UpdateKindName(plan.kind)) << ", \"catalogue\": " << std::boolalpha
      << plan.catalogue << ", \"cadSetup\": "
      << (plan.cadSetup ? JsonString(Cp1252ToUtf8(names[plan.cadSetupIndex])) : std::string("null"))
      << ", \"cad32bit\": " << plan.cad32Bit << ",\n \"staged\": " << JsonNames(names, plan.staged)
      << ",\n \"skippedWhenPresent\": " << JsonNames(names, plan.skippedWhenFolderFails)
      << ",\n \"din18599\": " << plan.din18599 << ", \"din18599Entries\": " << JsonNames(names, plan.din18599Entries)
      << ",\n \"afterCopy\": " << JsonTexts(after.actions)
      << ", \"afterCopyCondition\": " << JsonString(after.condition)
      << ", \"detection\": " << JsonString(after.detection) << ",\n \"switches\": [";
  // The flag puts ", " before every object but the first, so the arrays hold no trailing comma.
  bool first = true;
  for (const UpdaterSwitch& option : kUpdaterSwitches) {
    out << (first ? "" : ", ") << "{\"example\": " << JsonString(option.example)
        << ", \"effect\": " << JsonString(option.effect) << "}";
    first = false;
  }
  out << "],\n \"exitCodes\": [";
  first = true;
  for (const UpdaterExitCode& exit : kUpdaterExitCodes) {
    out << (first ? "" : ", ") << "{\"code\": " << exit.code << ", \"tool\": " << JsonString(ExitCodeClassName(exit.tool))
        << ", \"meaning\": " << JsonString(exit.meaning) << "}";
    first = false;
  }
  out << "]}\n";
}

