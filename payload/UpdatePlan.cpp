/*
 * Decides an update's plan from entry names alone. PlanUpdate first runs the small-payload scan,
 * which sets the catalogue and CAD flags, and fixes the kind from those flags. It then walks every
 * name again for the DIN 18599 request, the staged executables and the two skip lists. The payload
 * overload only gathers the names. AfterCopyActions reads a finished plan together with the same
 * names, so the plan's indices must refer to that list.
 */
#include "payload/UpdatePlan.h"

#include "payload/NameTests.h"

namespace {

// Expects text that is already upper-cased; either marker may sit anywhere in the name.
bool IsCatalogueName(std::string_view upper) {
  return upper.find("WBKDATEN.ZIP") != std::string_view::npos || upper.find("NAVDATEN.DAT") != std::string_view::npos;
}

// The small-payload scan: a later matching entry overwrites what an earlier
// one set.
void ScanSmallPayload(const std::vector<std::string_view>& names, UpdatePlan& plan) {
  // A payload of zero entries, or more than four, leaves the catalogue and CAD flags false, so its
  // kind stays Full.
  if (names.empty() || names.size() > kSmallPayloadEntries) return;
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    const std::string upper = UpperCased(names[i]);
    if (IsCatalogueName(upper)) plan.catalogue = true;
    if (upper.find("SETUPVIREPLAN3") != std::string::npos) {
      plan.cadSetup = true;
      plan.cadSetupIndex = i;
      plan.cadVersion = 3;
      plan.cad32Bit = upper.find("32BIT") != std::string::npos;
    }
    // This test runs after the version 3 test, so a name holding both markers ends as version 4
    // with cad32Bit cleared.
    if (upper.find("SETUPVIREPLAN4") != std::string::npos) {
      plan.cadSetup = true;
      plan.cadSetupIndex = i;
      plan.cadVersion = 4;
      plan.cad32Bit = false;
    }
  }
}

UpdateKind KindOf(const UpdatePlan& plan) {
  // A CAD setup outranks catalogue data: a small payload holding both becomes Cad3 or Cad4.
  if (plan.cadSetup) return plan.cadVersion == 3 ? UpdateKind::Cad3 : UpdateKind::Cad4;
  return plan.catalogue ? UpdateKind::Catalogue : UpdateKind::Full;
}

}  // namespace

const char* UpdateKindName(UpdateKind kind) {
  switch (kind) {
    case UpdateKind::Catalogue:
      return "catalogue";
    case UpdateKind::Cad3:
      return "cad3";
    case UpdateKind::Cad4:
      return "cad4";
    case UpdateKind::Full:
      break;
  }
  // Reached for Full, and for any value outside the enum.
  return "full";
}

Staging StagingOf(std::string_view nameOrPath) {
  // KALMTOR.EXE is tested first, so a name containing both markers is staged as the main program.
  if (ContainsMarker(nameOrPath, "KALMTOR.EXE")) return Staging::MainProgram;
  if (ContainsMarker(nameOrPath, "OSTREL.EXE")) return Staging::SecondProgram;
  return Staging::None;
}

bool InDocumentsFolder(std::string_view nameOrPath) { return ContainsMarker(nameOrPath, "Dokumente"); }
bool InPhotosFolder(std::string_view nameOrPath) { return ContainsMarker(nameOrPath, "Fotoaufmass"); }
bool InDin18599Folder(std::string_view nameOrPath) { return ContainsMarker(nameOrPath, "bin\\DIN18599"); }

UpdatePlan PlanUpdate(const std::vector<std::string_view>& names) {
  UpdatePlan plan;
  ScanSmallPayload(names, plan);
  plan.kind = KindOf(plan);
  for (std::uint32_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    // This runs before the staging test, so even a staged entry can ask for the DIN 18599 files.
    if (ContainsMarker(name, "INSTALLDIN18599")) plan.din18599 = true;
    if (StagingOf(name) != Staging::None) {
      plan.staged.push_back(i);
      continue;
    }
    // An entry may land in both this list and din18599Entries; staged entries never get this far.
    if (InDocumentsFolder(name) || InPhotosFolder(name)) plan.skippedWhenFolderFails.push_back(i);
    if (InDin18599Folder(name)) plan.din18599Entries.push_back(i);
  }
  return plan;
}

UpdatePlan PlanUpdate(const PayloadContainer& payload) {
  std::vector<std::string_view> names;
  names.reserve(payload.EntryCount());
  for (std::uint32_t i = 0; i < payload.EntryCount(); ++i) names.push_back(payload.EntryName(i));
  return PlanUpdate(names);
}

AfterCopy AfterCopyActions(const UpdatePlan& plan, const std::vector<std::string_view>& names) {
  AfterCopy after;
  const DetectionNames detection = DetectionNamesOf(plan.kind);
  after.detection = std::string("HKLM\\") + kDetectionKey + ": " + detection.version + ", " + detection.date;
  if (plan.cadSetup) {
    // An index outside the names gives an empty setup name instead of reading past the vector.
    const std::string setup(plan.cadSetupIndex < names.size() ? names[plan.cadSetupIndex] : std::string_view());
    after.actions = {
        "refuse unless the installed main program is version 18.17 or later",
        "ask before replacing an installed Vireplan " + std::to_string(plan.cadVersion) +
            " that is not older than this Updater's version",
        "back up Vireplan's user.sqlite and DB_main.sqlite under time-stamped names",
        "run " + setup + " silently (DATAPATH, /DIR, /SILENT) and wait for it",
        "start the installed Vireplan once and wait for it",
        "copy the backed-up databases back",
        "delete " + setup};
    return after;
  }
  bool carriesRuntime = false;
  // The whole name is compared, so the runtime only counts as an entry at the top, never as one
  // inside a folder.
  for (const std::string_view name : names) carriesRuntime = carriesRuntime || UpperCased(name) == "VCREDIST_X86.EXE";
  if (carriesRuntime)
    after.actions.push_back("run vcredist_x86.exe /passive /norestart (silent: /quiet /norestart) from the "
                            "installation folder and wait for it; its 3010 ends the run with 3010");
  after.actions.push_back("show the success message");
  after.actions.push_back("start bin\\KALMTOR.EXE (not in a silent run)");
  after.condition = "none of these when the installation holds Bin\\WBKUPDATE";
  return after;
}
