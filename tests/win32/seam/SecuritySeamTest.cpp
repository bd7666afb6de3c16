// Who runs the program, under Wine: which answers the administrator rules
// get from the real system calls, and the program's own path.
#include <windows.h>

#include <gtest/gtest.h>

#include "SeamTestSupport.h"
#include "platform/win32/Win32Modules.h"
#include "platform/win32/Win32Security.h"

namespace {

using namespace platform;

// Tests the first two rules: the token's elevation and the Administrators
// group can be asked, and under Wine (run as root) both say yes.
TEST(SecuritySeamTest, TokenAndGroupAnswer) {
  Win32Security security;
  std::uint32_t elevation = 0;
  ASSERT_TRUE(security.TokenElevation(elevation));
  EXPECT_NE(elevation, 0u);
  bool member = false;
  ASSERT_TRUE(security.AdministratorsMember(member));
  EXPECT_TRUE(member);
}

// Tests the two rules looked up at run time: the shell's answer and the
// account's privilege level through the network-management library.
TEST(SecuritySeamTest, LookedUpFunctionsAnswer) {
  Win32Modules modules;
  Win32Security security;
  const ModuleHandle shell = modules.Load("shell32.dll");
  ASSERT_NE(shell, 0u);
  const ProcAddress isUserAnAdmin = modules.GetProcAddress(shell, "IsUserAnAdmin");
  ASSERT_NE(isUserAnAdmin, 0u);
  EXPECT_TRUE(security.CallIsUserAnAdmin(isUserAnAdmin));
  modules.Free(shell);

  const ModuleHandle netapi = modules.Load("NETAPI32.DLL");
  ASSERT_NE(netapi, 0u);
  const ProcAddress getInfo = modules.GetProcAddress(netapi, "NetUserGetInfo");
  const ProcAddress bufferFree = modules.GetProcAddress(netapi, "NetApiBufferFree");
  ASSERT_NE(getInfo, 0u);
  ASSERT_NE(bufferFree, 0u);
  const std::u16string user = security.UserName();
  ASSERT_FALSE(user.empty());
  std::uint32_t privilege = 99;
  if (security.UserPrivilege(getInfo, bufferFree, user, privilege) == kErrorSuccess) {
    EXPECT_LE(privilege, 2u);
  }
  EXPECT_NE(security.UserPrivilege(getInfo, bufferFree, u"niemand-den-es-gibt", privilege), kErrorSuccess);
  modules.Free(netapi);
}

// Tests the conversions with the thread's code page both ways, and the
// program's own path with a buffer that fits and one that does not.
TEST(SecuritySeamTest, TextConversionAndOwnPath) {
  Win32Security security;
  EXPECT_EQ(security.ToThreadCodePage(security.FromThreadCodePage("Administrator")), "Administrator");
  EXPECT_EQ(security.FromThreadCodePage("abc"), u"abc");
  EXPECT_EQ(security.ToThreadCodePage(u""), "");

  std::string path;
  ASSERT_TRUE(security.OwnPath(path, 500));
  EXPECT_EQ(path.substr(path.size() - 14), "seam_tests.exe");
  std::string tooSmall;
  EXPECT_FALSE(security.OwnPath(tooSmall, 5));
}

// Tests that a logon with credentials no account has is reported as failed
// even when the call leaves the last error at 0 (as Wine's stub does): the
// call's own result decides.
TEST(SecuritySeamTest, BogusLogonIsAFailureWhateverTheLastError) {
  Win32Modules modules;
  Win32Security security;
  const ModuleHandle advapi = modules.Load("Advapi32.dll");
  ASSERT_NE(advapi, 0u);
  const ProcAddress createWithLogon = modules.GetProcAddress(advapi, "CreateProcessWithLogonW");
  ASSERT_NE(createWithLogon, 0u);
  std::string ownPath;
  ASSERT_TRUE(security.OwnPath(ownPath, 500));
  ::SetLastError(0);
  Error error = 12345;
  Handle process = kNullHandle;
  EXPECT_FALSE(security.CreateProcessWithLogon(createWithLogon, u"niemand-den-es-gibt", u"falsch",
                                               security.FromThreadCodePage(ownPath),
                                               security.FromThreadCodePage("\"" + ownPath + "\" --gtest_list_tests"),
                                               process, error));
  EXPECT_EQ(process, kNullHandle);
  EXPECT_NE(error, 12345u);
  modules.Free(advapi);
}

// Tests that a wipe clears a password's whole buffer, short and long.
TEST(SecuritySeamTest, WipeClearsTheWholeBuffer) {
  Win32Security security;
  for (const std::size_t length : {6u, 40u}) {
    std::string secret(length, 'g');
    const char* buffer = secret.data();
    const std::size_t capacity = secret.capacity();
    security.Wipe(secret);
    EXPECT_TRUE(secret.empty());
    EXPECT_EQ(secret.data(), buffer);  // the same buffer, not a fresh one
    for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << i;
  }
  std::u16string wide(30, u'g');
  const char16_t* wideBuffer = wide.data();
  security.Wipe(wide);
  for (std::size_t i = 0; i < 30; ++i) ASSERT_EQ(wideBuffer[i], u'\0') << i;
}

// Tests that a folder made with its own security descriptor is there, and a
// second making reports that it exists.
TEST(SecuritySeamTest, AdminOnlyFolderIsMadeOnce) {
  seamtest::ScratchFolder scratch;
  Win32Security security;
  const std::string folder = scratch.Path("nur-admins");
  ASSERT_EQ(security.CreateAdminOnlyFolder(folder), kErrorSuccess);
  EXPECT_NE(::GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(security.CreateAdminOnlyFolder(folder), kErrorAlreadyExists);
  ::RemoveDirectoryA(folder.c_str());
}

}  // namespace
