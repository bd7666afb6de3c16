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

// Tests a value written through the seam and read back by its name.
TEST_F(RegistrySeamTest, WritesAndReadsValueByName) {
  {
    KeyResult created = real.registry.CreateKey(kLocalMachine, kScratchKey, kKeyRead | kKeyWrite);
    ASSERT_TRUE(created.key) << "error " << created.error;
    const char text[] = "C:\\Programme\\Kalmtor\\bin";
    ASSERT_EQ(created.key->SetValue("Path", kRegSz, text, sizeof(text)), 0u);
    EXPECT_EQ(created.key->Flush(), 0u);
  }
  KeyResult opened = real.registry.OpenKey(kLocalMachine, kScratchKey, kKeyRead);
  ASSERT_TRUE(opened.key) << "error " << opened.error;
  std::uint8_t data[64] = {};
  std::uint32_t type = 0;
  std::uint32_t dataLength = sizeof(data);
  ASSERT_EQ(opened.key->QueryValue("PATH", type, data, dataLength), 0u);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(dataLength, sizeof("C:\\Programme\\Kalmtor\\bin"));
  EXPECT_STREQ(reinterpret_cast<const char*>(data), "C:\\Programme\\Kalmtor\\bin");

  dataLength = sizeof(data);
  EXPECT_EQ(opened.key->QueryValue("Pfad", type, data, dataLength), kErrorFileNotFound);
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
