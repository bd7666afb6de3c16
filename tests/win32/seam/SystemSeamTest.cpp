// System facts and error texts from the real system under Wine.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "SeamTestSupport.h"
#include "platform/win32/Win32System.h"

namespace {

using namespace platform;

// Tests that the clock moves forward with a sleep, by the 32-bit difference
// its readings are compared with.
TEST(SystemSeamTest, ClockMovesWithASleep) {
  Win32System system;
  const std::uint32_t before = system.TickCount();
  system.Sleep(50);
  const std::uint32_t elapsed = system.TickCount() - before;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 60000u);
}

// Tests the version query on an NT-family system of version 6 or later.
TEST(SystemSeamTest, VersionQueryReportsNtFamily) {
  Win32System system;
  OsVersion version;
  ASSERT_TRUE(system.GetVersion(version));
  EXPECT_EQ(version.platformId, kPlatformWin32Nt);
  EXPECT_GE(version.major, 6u);
}

// Tests error texts: as the system gives them with their line end, and
// empty for a code the system has no text for.
TEST(SystemSeamTest, ErrorTextsComeWithLineEndOrEmpty) {
  Win32System system;
  for (Error code : {kErrorFileNotFound, kErrorAccessDenied, kErrorSharingViolation, kErrorDiskFull}) {
    const std::string text = system.SystemErrorText(code);
    ASSERT_GE(text.size(), 3u) << code;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n") << code;
  }
  EXPECT_EQ(system.SystemErrorText(0x3FFFFFF1u), "");
}

// Tests that texts with insert markers come back with the markers as they
// stand instead of failing.
TEST(SystemSeamTest, InsertMarkersStayAsTheyStand) {
  Win32System system;
  int withMarkers = 0;
  for (Error code = 1; code < 2000; ++code)
    if (system.SystemErrorText(code).find("%1") != std::string::npos) ++withMarkers;
  EXPECT_GT(withMarkers, 0);
}

// Tests the environment: a set variable with its length, one that does not
// fit with the size it needs, one that is not set with 0; and the clock.
TEST(SystemSeamTest, EnvironmentAndLocalTime) {
  Win32System system;
  ASSERT_TRUE(::SetEnvironmentVariableA("QUENTA_PROBE", "C:\\Daten"));
  char buffer[260] = {};
  EXPECT_EQ(system.EnvironmentVariable("QUENTA_PROBE", buffer, sizeof buffer), 8u);
  EXPECT_STREQ(buffer, "C:\\Daten");
  char small[4] = {};
  EXPECT_EQ(system.EnvironmentVariable("QUENTA_PROBE", small, sizeof small), 9u);
  EXPECT_EQ(system.EnvironmentVariable("QUENTA_NOT_SET", buffer, sizeof buffer), 0u);

  const LocalTime now = system.LocalTimeNow();
  EXPECT_GE(now.year, 2024u);
  EXPECT_GE(now.month, 1u);
  EXPECT_LE(now.month, 12u);
  EXPECT_LE(now.hour, 23u);
}

// Tests that a named mutex in the Global namespace is held by one taker
// until it is let go: a second open of the same name finds it held.
TEST(SystemSeamTest, GlobalMutexHasOneHolder) {
  Win32System system;
  const std::string name = "Global\\QuentaUpdate.SeamTest";
  MutexResult first = system.TakeMutex(name);
  ASSERT_NE(first.held, nullptr) << first.error;
  MutexResult again;
  std::thread other([&] { again = system.TakeMutex(name); });  // a mutex is owned by its thread
  other.join();
  EXPECT_EQ(again.held, nullptr);
  EXPECT_TRUE(again.heldElsewhere);
  first.held.reset();
  std::thread later([&] {
    MutexResult taken = system.TakeMutex(name);
    EXPECT_NE(taken.held, nullptr);
  });
  later.join();
}

// Tests that the Windows folder comes from the system, without a trailing
// backslash.
TEST(SystemSeamTest, WindowsFolderHasNoTrailingBackslash) {
  const std::string folder = Win32System().WindowsFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), '\\');
  EXPECT_EQ(folder[1], ':');
}

}  // namespace

namespace {

// Tests that the common application data folder comes from the system, not
// from the environment: a PROGRAMDATA the user set does not change it.
TEST(SystemSeamTest, CommonAppDataFolderIgnoresTheEnvironment) {
  platform::Win32System system;
  std::string before;
  ASSERT_EQ(system.CommonAppDataFolder(before), platform::kErrorSuccess);
  EXPECT_EQ(before.substr(1, 2), ":\\") << before;
  EXPECT_NE(before.back(), '\\') << before;
  char saved[260] = {};
  const DWORD savedLength = ::GetEnvironmentVariableA("PROGRAMDATA", saved, sizeof saved);
  ASSERT_TRUE(::SetEnvironmentVariableA("PROGRAMDATA", "C:\\users\\Public\\x"));
  std::string after;
  EXPECT_EQ(system.CommonAppDataFolder(after), platform::kErrorSuccess);
  ::SetEnvironmentVariableA("PROGRAMDATA", savedLength > 0 && savedLength < sizeof saved ? saved : nullptr);
  EXPECT_EQ(after, before);
}

}  // namespace

namespace {

// Tests the mutex in the administrators' private namespace: where the system
// has the calls (Vista and later), one holder at a time and untouched by a
// public name taken first; where it lacks them (Wine 8 exports none of the
// namespace calls but CreateBoundaryDescriptorW) the take says so with 127
// and holds nothing.
TEST(SystemSeamTest, AdminMutexHasOneHolderOrIsMissing) {
  Win32System system;
  MutexResult squatted = system.TakeMutex("Global\\QuentaUpdate.SeamTestAdmin");
  ASSERT_NE(squatted.held, nullptr) << squatted.error;
  MutexResult first = system.TakeAdminMutex("QuentaUpdate", "SeamTestAdmin");
  if (first.error == kErrorProcNotFound) {
    EXPECT_EQ(first.held, nullptr);
    EXPECT_FALSE(first.heldElsewhere);
    return;
  }
  ASSERT_NE(first.held, nullptr) << first.error;
  MutexResult again;
  std::thread other([&] { again = system.TakeAdminMutex("QuentaUpdate", "SeamTestAdmin"); });
  other.join();
  EXPECT_EQ(again.held, nullptr);
  EXPECT_TRUE(again.heldElsewhere);
}

}  // namespace
