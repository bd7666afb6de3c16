#include "dialog/MessageBoxStyle.h"

#include <gtest/gtest.h>

#include "platform/UserInterface.h"

namespace {

using namespace platform;

struct StyleCase {
  std::uint32_t given;
  std::uint32_t shown;
};

class DefaultIconTest : public testing::TestWithParam<StyleCase> {};

// Tests that only boxes without an icon get one, and only the four button
// sets that have a default icon.
TEST_P(DefaultIconTest, AddsTheIconOfTheButtonSet) {
  EXPECT_EQ(WithDefaultIcon(GetParam().given), GetParam().shown) << std::hex << GetParam().given;
}

INSTANTIATE_TEST_SUITE_P(
    Styles, DefaultIconTest,
    testing::Values(StyleCase{kMbOk, kMbOk | kMbIconExclamation},
                    StyleCase{kMbOkCancel, kMbOkCancel | kMbIconExclamation},
                    StyleCase{kMbYesNo, kMbYesNo | kMbIconQuestion},
                    StyleCase{kMbYesNoCancel, kMbYesNoCancel | kMbIconQuestion},
                    StyleCase{kMbRetryCancel, kMbRetryCancel},
                    StyleCase{kMbOk | kMbIconError, kMbOk | kMbIconError},
                    StyleCase{kMbYesNo | kMbIconInformation, kMbYesNo | kMbIconInformation},
                    StyleCase{kMbOk | kMbSystemModal, kMbOk | kMbSystemModal | kMbIconExclamation}));

struct NameCase {
  const char* path;
  const char* name;
};

class ProgramNameTest : public testing::TestWithParam<NameCase> {};

// Tests that the caption is the file name without folder and last extension.
TEST_P(ProgramNameTest, StripsFolderAndExtension) {
  EXPECT_EQ(ProgramNameFromPath(GetParam().path), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ProgramNameTest,
    testing::Values(NameCase{"C:\\Quenta\\QuentaUpdate.exe", "QuentaUpdate"},
                    NameCase{"C:\\Update.v2\\Setup", "Setup"},               // dot in a folder only
                    NameCase{"C:\\x\\Quenta.Update.EXE", "Quenta.Update"},   // last extension only
                    NameCase{"QuentaUpdate.exe", "QuentaUpdate"},
                    NameCase{"Z:/tmp/run/Gr\xFC\xDF" "e.exe", "Gr\xFC\xDF" "e"},
                    NameCase{"C:Update.exe", "Update"}));

}  // namespace
