// Tests of the plan the packer prints: what the Updater will do with a
// payload, from its entry names alone.
#include "payload/UpdatePlan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct PlanCase {
  const char* name;
  std::vector<std::string_view> entries;
  const char* kind;
  bool cad32Bit;
  std::vector<std::uint32_t> staged;
  std::vector<std::uint32_t> skippedWhenFolderFails;
  bool din18599;
  std::vector<std::uint32_t> din18599Entries;
};

class UpdatePlanTest : public ::testing::TestWithParam<PlanCase> {};

// Tests the kind of update, the staged entries (any name holding one of the
// executables' names, in any letter case), the entries of the optional
// folders and the DIN 18599 request, for the four kinds of update.
TEST_P(UpdatePlanTest, DecidesFromTheEntryNames) {
  const PlanCase& c = GetParam();
  const UpdatePlan plan = PlanUpdate(c.entries);
  EXPECT_STREQ(UpdateKindName(plan.kind), c.kind);
  EXPECT_EQ(plan.cad32Bit, c.cad32Bit);
  EXPECT_EQ(plan.staged, c.staged);
  EXPECT_EQ(plan.skippedWhenFolderFails, c.skippedWhenFolderFails);
  EXPECT_EQ(plan.din18599, c.din18599);
  EXPECT_EQ(plan.din18599Entries, c.din18599Entries);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UpdatePlanTest,
    ::testing::Values(
        PlanCase{"Full",
                 {"vcredist_x86.exe", "bin\\Kalmtor.exe", "bin\\Ostrel.exe", "Dokumente\\Handbuch.pdf",
                  "fotoaufmass\\a.jpg", "bin\\DIN18599\\kern.dll", "Daten\\x.dat"},
                 "full", false, {1, 2}, {3, 4}, false, {5}},
        PlanCase{"FullWithDin", {"bin\\DIN18599\\InstallDIN18599.txt", "bin\\DIN18599\\kern.dll", "a", "b", "c"},
                 "full", false, {}, {}, true, {0, 1}},
        PlanCase{"StagedAnywhere", {"files\\bin\\KALMTOR.EXE.bak", "a", "b", "c", "d"}, "full", false, {0}, {}, false,
                 {}},
        PlanCase{"Catalogue", {"WBKatalog\\WBKDaten.zip"}, "catalogue", false, {}, {}, false, {}},
        PlanCase{"Cad3With32Bit", {"SetupVireplan3_32Bit.exe"}, "cad3", true, {}, {}, false, {}},
        PlanCase{"Cad4AfterCad3", {"SetupVireplan3_32Bit.exe", "setupvireplan4.exe"}, "cad4", false, {}, {}, false, {}},
        PlanCase{"FiveEntriesAreFull", {"SetupVireplan4.exe", "WBKDaten.zip", "c", "d", "e"}, "full", false, {}, {},
                 false, {}},
        PlanCase{"Empty", {}, "full", false, {}, {}, false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests the actions after the copy: the CAD steps name the setup entry; a
// full or catalogue update runs the package, the message and the main
// program, all of them left out where the installation holds the marker.
TEST(UpdatePlanAfterCopyTest, NamesTheStepsOfEachKind) {
  const std::vector<std::string_view> cad = {"readme.txt", "SetupVireplan4.exe"};
  const AfterCopy cadSteps = AfterCopyActions(PlanUpdate(cad), cad);
  ASSERT_EQ(cadSteps.actions.size(), 7u);
  EXPECT_NE(cadSteps.actions[3].find("SetupVireplan4.exe"), std::string::npos);
  EXPECT_TRUE(cadSteps.condition.empty());

  const std::vector<std::string_view> full = {"vcredist_x86.exe", "bin\\Kalmtor.exe"};
  const AfterCopy fullSteps = AfterCopyActions(PlanUpdate(full), full);
  ASSERT_EQ(fullSteps.actions.size(), 3u);
  EXPECT_NE(fullSteps.actions[0].find("/passive /norestart"), std::string::npos);
  EXPECT_NE(fullSteps.condition.find("WBKUPDATE"), std::string::npos);
}

// Tests that a plan names only what the payload carries: without a
// top-level vcredist_x86.exe (a delta that leaves the package out, a copy in
// a subfolder) no package runs; and the detection value of each kind.
struct PlannedStepsCase {
  const char* name;
  std::vector<std::string_view> names;
  bool runsPackage;
  const char* detection;
};

class PlannedStepsTest : public ::testing::TestWithParam<PlannedStepsCase> {};

TEST_P(PlannedStepsTest, NamesOnlyWhatThePayloadCarries) {
  const AfterCopy after = AfterCopyActions(PlanUpdate(GetParam().names), GetParam().names);
  bool package = false;
  for (const std::string& action : after.actions) package = package || action.find("vcredist") != std::string::npos;
  EXPECT_EQ(package, GetParam().runsPackage);
  EXPECT_EQ(after.detection, GetParam().detection);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, PlannedStepsTest,
    ::testing::Values(
        PlannedStepsCase{"FullWithPackage", {"VCREDIST_X86.EXE", "bin\\Kalmtor.exe"}, true,
                         "HKLM\\SOFTWARE\\Kelvara GmbH\\Kalmtor\\Update: Version, Date"},
        PlannedStepsCase{"DeltaWithoutPackage", {"bin\\Kalmtor.exe", "Daten\\a.dat"}, false,
                         "HKLM\\SOFTWARE\\Kelvara GmbH\\Kalmtor\\Update: Version, Date"},
        PlannedStepsCase{"PackageOnlyInASubfolder", {"Setup\\vcredist_x86.exe", "bin\\Kalmtor.exe"}, false,
                         "HKLM\\SOFTWARE\\Kelvara GmbH\\Kalmtor\\Update: Version, Date"},
        PlannedStepsCase{"Catalogue", {"WBKDATEN.ZIP"}, false,
                         "HKLM\\SOFTWARE\\Kelvara GmbH\\Kalmtor\\Update: CatalogueVersion, CatalogueDate"},
        PlannedStepsCase{"Vireplan", {"SetupVireplan4.exe"}, false,
                         "HKLM\\SOFTWARE\\Kelvara GmbH\\Kalmtor\\Update: VireplanVersion, VireplanDate"}),
    [](const ::testing::TestParamInfo<PlannedStepsCase>& info) { return std::string(info.param.name); });

}  // namespace
