#include "core/InstallDir.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "platform/fake/FakePlatform.h"

namespace {

using fake::FakeRegistry;
using fake::RegistryOp;
using fake::UiEvent;

constexpr std::size_t kCallerBuffer = 128;  // small, so a path can reach its end

class InstallDirTest : public testing::Test {
 protected:
  void SetUp() override { fp.registry.AddKey(kAppPathsKey); }

  void SetPath(const std::string& name, const std::string& text) { fp.registry.SetString(kAppPathsKey, name, text); }

  // Runs the lookup with a buffer of kCallerBuffer bytes followed by guard
  // bytes that must stay untouched.
  int Find() {
    buffer.fill('#');
    const int found = FindInstallDir(fp.platform, buffer.data(), kCallerBuffer);
    for (std::size_t i = kCallerBuffer; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], '#') << "written at " << i;
    return found;
  }
  std::string Result() const { return buffer.data(); }

  fake::FakePlatform fp;
  std::array<char, kCallerBuffer + 16> buffer{};
};

struct PathCase {
  const char* valueName;
  const char* value;
  const char* installDir;
};

class InstallDirValueTest : public InstallDirTest, public testing::WithParamInterface<PathCase> {};

// Tests that the PATH value is found in any letter case and cut after its last
// backslash, keeping that backslash.
TEST_P(InstallDirValueTest, CutsAfterLastBackslash) {
  SetPath("Default", "C:\\Programme\\Kalmtor\\bin\\Kalmtor.exe");
  SetPath(GetParam().valueName, GetParam().value);

  ASSERT_EQ(Find(), 1);
  EXPECT_EQ(Result(), GetParam().installDir);
  EXPECT_TRUE(fp.ui.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallDirValueTest,
    testing::Values(PathCase{"PATH", "C:\\Programme\\Kalmtor\\bin", "C:\\Programme\\Kalmtor\\"},
                    PathCase{"Path", "C:\\Programme\\Kalmtor\\bin", "C:\\Programme\\Kalmtor\\"},
                    PathCase{"path", "C:\\Programme\\Kalmtor\\bin\\", "C:\\Programme\\Kalmtor\\bin\\"},
                    PathCase{"pAtH", "D:\\K\xE4lte\\bin", "D:\\K\xE4lte\\"},
                    PathCase{"Path", "C:\\bin", "C:\\"}));

// Tests that values that merely resemble the name do not count.
TEST_F(InstallDirTest, OnlyTheExactNameCounts) {
  SetPath("PATHS", "C:\\a\\bin");
  SetPath("XPath", "C:\\b\\bin");
  SetPath("Pfad", "C:\\c\\bin");
  EXPECT_EQ(Find(), 0);
  EXPECT_TRUE(fp.ui.Boxes().empty());
}

// Tests that the value is read by its name alone: other values around it,
// one with a name too long for any buffer among them, change nothing.
TEST_F(InstallDirTest, OtherValuesDoNotDisturbTheRead) {
  SetPath(std::string(300, 'N'), "C:\\long\\bin");
  SetPath("XX", "C:\\other\\bin");
  SetPath("Path", "C:\\Programme\\Kalmtor\\bin");
  ASSERT_EQ(Find(), 1);
  EXPECT_EQ(Result(), "C:\\Programme\\Kalmtor\\");
  EXPECT_TRUE(fp.ui.Boxes().empty());
}

// Tests that a key without values, or without any PATH value, gives 0 and
// no message.
TEST_F(InstallDirTest, NoValueGivesZeroSilently) {
  EXPECT_EQ(Find(), 0);
  SetPath("PATH", "");
  EXPECT_EQ(Find(), 0);
  EXPECT_TRUE(fp.ui.Boxes().empty());
}

// Tests data stored without its terminator: the text ends where the data
// ends, nothing behind it is read.
TEST_F(InstallDirTest, DataWithoutTerminatorEndsAtItsLength) {
  fp.registry.SetRaw(kAppPathsKey, {"PATH", platform::kRegSz, "C:\\Prog\\bin\\x"});
  ASSERT_EQ(Find(), 1);
  EXPECT_EQ(Result(), "C:\\Prog\\bin\\");
}

// Tests the values the lookup refuses instead of cutting or overflowing: no
// backslash at all, and a text that does not fit the caller's buffer.
TEST_F(InstallDirTest, UnusableValuesAreNotFound) {
  SetPath("PATH", "Kalmtor");
  EXPECT_EQ(Find(), 0);

  SetPath("PATH", "C:\\" + std::string(kCallerBuffer - 3, 'x'));  // 128 characters + terminator
  EXPECT_EQ(Find(), 0);
  EXPECT_TRUE(fp.ui.Boxes().empty());
}

// Tests the longest value that still fits: 127 characters and the terminator.
TEST_F(InstallDirTest, LongestFittingValueIsUsed) {
  const std::string folder = "C:\\" + std::string(kCallerBuffer - 8, 'x') + "\\";
  SetPath("PATH", folder + "bin");  // 127 characters
  ASSERT_EQ(Find(), 1);
  EXPECT_EQ(Result(), folder);
}

struct RegistryFailure {
  RegistryOp op;
  platform::Error error;
  const char* message;
};

class InstallDirFailureTest : public InstallDirTest, public testing::WithParamInterface<RegistryFailure> {};

// Tests each failing registry call: one application message box naming the
// call and the system's text for the code the call returned, then 0.
TEST_P(InstallDirFailureTest, ShowsRegistryErrorAndGivesZero) {
  SetPath("PATH", "C:\\Programme\\Kalmtor\\bin");
  fp.registry.InjectFault(GetParam().op, kAppPathsKey, GetParam().error);

  EXPECT_EQ(Find(), 0);
  const auto boxes = fp.ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, UiEvent::Kind::AppBox);
  EXPECT_EQ(boxes[0].text, GetParam().message);
  EXPECT_EQ(boxes[0].style, platform::kMbOk | platform::kMbIconExclamation);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, InstallDirFailureTest,
    testing::Values(RegistryFailure{RegistryOp::Open, 2,
                                    "RegOpenKeyEx\n\nRegistry Error\nFehlerart: Das System kann die angegebene "
                                    "Datei nicht finden.\r\n"},
                    RegistryFailure{RegistryOp::Open, 5, "RegOpenKeyEx\n\nRegistry Error\nFehlerart: Zugriff verweigert\r\n"},
                    RegistryFailure{RegistryOp::QueryValue, 5,
                                    "RegQueryValueEx\n\nRegistry Error\nFehlerart: Zugriff verweigert\r\n"},
                    // No system text for the code: the reason stays empty.
                    RegistryFailure{RegistryOp::QueryValue, 1018, "RegQueryValueEx\n\nRegistry Error\nFehlerart: "}));

// Tests a missing key, which the registry reports as file not found.
TEST_F(InstallDirTest, MissingKeyReportsOpenFailure) {
  fake::FakePlatform empty;
  std::array<char, kCallerBuffer> out{};
  EXPECT_EQ(FindInstallDir(empty.platform, out.data(), out.size()), 0);
  ASSERT_EQ(empty.ui.Boxes().size(), 1u);
  EXPECT_EQ(empty.ui.Boxes()[0].text.rfind("RegOpenKeyEx\n\nRegistry Error\nFehlerart: Das System", 0), 0u);
}

// Tests that data too long for the buffer is a value not used, not a
// registry error: the read says "more data", the lookup says nothing.
TEST_F(InstallDirTest, DataLongerThanTheBufferIsNotUsedSilently) {
  fp.registry.SetRaw(kAppPathsKey, {"PATH", platform::kRegSz, "C:\\x\\bin" + std::string(2 * kCallerBuffer, '\0')});
  EXPECT_EQ(Find(), 0);
  EXPECT_TRUE(fp.ui.Boxes().empty());
}

}  // namespace
