// The real registry functions under Wine, and the installation directory
// lookup on top of them.
#include <gtest/gtest.h>

#include <cstring>

#include "SeamTestSupport.h"
#include "core/InstallDir.h"
#include "platform/win32/Win32Platform.h"

namespace {

using namespace platform;

constexpr const char* kScratchKey = "SOFTWARE\\Kelvara GmbH\\SeamTest";

class RegistrySeamTest : public testing::Test {
 protected:
  seamtest::RecordingUi ui;
  Win32Platform real{ui};
};

// Tests a value written through the seam and read back by enumeration, with
// the key's value count and longest data length.
TEST_F(RegistrySeamTest, WritesAndEnumeratesValues) {
  {
    KeyResult created = real.registry.CreateKey(kLocalMachine, kScratchKey, kKeyRead | kKeyWrite);
    ASSERT_TRUE(created.key) << "error " << created.error;
    const char text[] = "C:\\Programme\\Kalmtor\\bin";
    ASSERT_EQ(created.key->SetValue("Path", kRegSz, text, sizeof(text)), 0u);
    EXPECT_EQ(created.key->Flush(), 0u);
  }
  KeyResult opened = real.registry.OpenKey(kLocalMachine, kScratchKey, kKeyRead);
  ASSERT_TRUE(opened.key) << "error " << opened.error;
  std::uint32_t count = 0;
  std::uint32_t maxData = 0;
  ASSERT_EQ(opened.key->QueryInfo(count, maxData), 0u);
  EXPECT_EQ(count, 1u);
  // The 8-bit call may report the longest data in its 16-bit size: never less.
  EXPECT_GE(maxData, sizeof("C:\\Programme\\Kalmtor\\bin"));

  char name[50];
  std::uint32_t nameLength = sizeof(name);
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data(maxData);
  std::uint32_t dataLength = maxData;
  ASSERT_EQ(opened.key->EnumValue(0, name, nameLength, type, data.data(), dataLength), 0u);
  EXPECT_EQ(std::string(name, nameLength), "Path");
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(dataLength, sizeof("C:\\Programme\\Kalmtor\\bin"));
  EXPECT_STREQ(reinterpret_cast<const char*>(data.data()), "C:\\Programme\\Kalmtor\\bin");

  nameLength = sizeof(name);
  dataLength = maxData;
  EXPECT_EQ(opened.key->EnumValue(1, name, nameLength, type, data.data(), dataLength), kErrorNoMoreItems);
  ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kScratchKey);
}

// Tests that a missing key is reported with the code the registry returned
// and the system's own text for it, not with an unrelated last error.
TEST_F(RegistrySeamTest, MissingKeyShowsSystemTextOfReturnedCode) {
  ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAppPathsKey);
  ::SetLastError(0);
  char installDir[128] = {};
  EXPECT_EQ(FindInstallDir(real.platform, installDir, sizeof(installDir)), 0);
  ASSERT_EQ(ui.boxes.size(), 1u);
  const std::string expected =
      "RegOpenKeyEx\n\nRegistry Error\nFehlerart: " + real.system.SystemErrorText(kErrorFileNotFound);
  EXPECT_EQ(ui.boxes[0].text, expected);
  EXPECT_GT(expected.size(), std::strlen("RegOpenKeyEx\n\nRegistry Error\nFehlerart: "));
  EXPECT_EQ(ui.boxes[0].style, kMbOk | kMbIconExclamation);
}

// Tests the lookup against a value written with the system's reg.exe, as a
// product setup leaves it.
TEST_F(RegistrySeamTest, FindsValueWrittenWithRegAdd) {
  const std::string command = std::string("reg.exe add \"HKLM\\") + kAppPathsKey +
                              "\" /v Path /d \"C:\\Programme\\Kalmtor\\bin\" /f";
  ASSERT_EQ(seamtest::RunAndWait(command, 60000), 0) << command;

  char installDir[128] = {};
  ASSERT_EQ(FindInstallDir(real.platform, installDir, sizeof(installDir)), 1);
  EXPECT_STREQ(installDir, "C:\\Programme\\Kalmtor\\");
  EXPECT_TRUE(ui.boxes.empty());
  ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, kAppPathsKey);
}

}  // namespace
