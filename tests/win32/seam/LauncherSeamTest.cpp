// Starting programs, version resources, free space, file sizes and copies,
// and the version comparison, through the real system under Wine.
#include <gtest/gtest.h>

#include "SeamTestSupport.h"
#include "platform/win32/Win32FileSystem.h"
#include "platform/win32/Win32Launcher.h"
#include "platform/win32/Win32System.h"
#include "platform/win32/Win32Versions.h"

namespace {

using namespace platform;

constexpr std::uint32_t kFlags = kCreateDefaultErrorMode | kNormalPriorityClass;

// Tests a started program from start to exit code: the code reads "still
// active" or the final one, the wait returns when it has ended, and the
// code it ended with comes back.
TEST(LauncherSeamTest, StartsWaitsAndReadsTheExitCode) {
  Win32Launcher launcher;
  const StartResult started = launcher.StartProcess(nullptr, "cmd.exe /c exit 7", kFlags, "C:\\");
  ASSERT_NE(started.process, kNullHandle) << "error " << started.error;
  std::uint32_t code = 0;
  ASSERT_EQ(launcher.ExitCode(started.process, code), kErrorSuccess);
  EXPECT_TRUE(code == kStillActive || code == 7u) << code;
  EXPECT_EQ(launcher.WaitForProcess(started.process), kErrorSuccess);
  ASSERT_EQ(launcher.ExitCode(started.process, code), kErrorSuccess);
  EXPECT_EQ(code, 7u);
  launcher.CloseProcess(started.process);
}

// Tests the start failures the Updater reports: no such program (2), and
// with an application name that is not there.
TEST(LauncherSeamTest, MissingProgramsFailWithTheirCodes) {
  Win32Launcher launcher;
  const StartResult missing =
      launcher.StartProcess(nullptr, "\"C:\\fehlt\\vcredist_x86.exe\" /passive", kFlags, "C:\\");
  EXPECT_EQ(missing.process, kNullHandle);
  EXPECT_TRUE(missing.error == kErrorFileNotFound || missing.error == kErrorPathNotFound) << missing.error;
  const StartResult named = launcher.StartProcess("C:\\fehlt\\KALMTOR.EXE", "", kFlags, "C:\\");
  EXPECT_EQ(named.process, kNullHandle);
  EXPECT_NE(named.error, kErrorSuccess);
}

// Tests that a program starts in the folder it is given, not in the
// Updater's: a file only that folder holds is found by its bare name; a
// folder that is not there fails the start.
TEST(LauncherSeamTest, ProgramStartsInTheGivenFolder) {
  seamtest::ScratchFolder folder;
  const HANDLE marker =
      ::CreateFileA(folder.Path("marker.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(marker, INVALID_HANDLE_VALUE);
  ::CloseHandle(marker);
  Win32Launcher launcher;
  const char* probe = "cmd.exe /c if exist marker.txt (exit 3) else exit 4";
  for (const auto& [where, expected] : {std::pair{folder.Folder(), 3u}, std::pair{std::string("C:\\"), 4u}}) {
    const StartResult started = launcher.StartProcess(nullptr, probe, kFlags, where);
    ASSERT_NE(started.process, kNullHandle) << "error " << started.error;
    EXPECT_EQ(launcher.WaitForProcess(started.process), kErrorSuccess);
    std::uint32_t code = 0;
    EXPECT_EQ(launcher.ExitCode(started.process, code), kErrorSuccess);
    EXPECT_EQ(code, expected) << where;
    launcher.CloseProcess(started.process);
  }
  const StartResult nowhere = launcher.StartProcess(nullptr, "cmd.exe /c exit 0", kFlags, folder.Path("fehlt"));
  EXPECT_EQ(nowhere.process, kNullHandle);
  EXPECT_TRUE(nowhere.error == kErrorDirectory || nowhere.error == kErrorPathNotFound) << nowhere.error;
}

// Tests the version reads: a program with a version resource gives its
// fixed version, one without (this test program) fails, and so does a
// missing file.
TEST(LauncherSeamTest, VersionResources) {
  Win32Versions versions;
  FixedVersion version;
  const std::string updater = seamtest::ProgramFolder() + "..\\..\\..\\app\\QuentaUpdate.exe";
  ASSERT_EQ(versions.FileVersion(updater, version), kErrorSuccess);
  EXPECT_NE(version.fileVersionMS | version.fileVersionLS, 0u);
  EXPECT_NE(versions.FileVersion(seamtest::ProgramFolder() + "seam_tests.exe", version), kErrorSuccess);
  EXPECT_NE(versions.FileVersion("C:\\fehlt\\Vireplan.exe", version), kErrorSuccess);
  EXPECT_NE(versions.OwnVersion(version), kErrorSuccess);
}

// Tests free space, file sizes and a copy that overwrites.
TEST(LauncherSeamTest, FreeSpaceSizesAndCopies) {
  seamtest::ScratchFolder scratch;
  Win32FileSystem files;
  std::uint64_t freeBytes = 0;
  ASSERT_EQ(files.FreeSpace(scratch.Folder() + "\\", freeBytes), kErrorSuccess);
  EXPECT_GT(freeBytes, 0u);
  EXPECT_NE(files.FreeSpace(scratch.Path("fehlt\\"), freeBytes), kErrorSuccess);

  for (const char* name : {"user.sqlite", "User2024.03.05_14.05.09"}) {
    OpenResult opened = files.Open(scratch.Path(name), kGenericWrite, 0, kCreateAlways);
    ASSERT_TRUE(opened.file);
    std::uint32_t written = 0;
    const std::string contents = name;
    ASSERT_EQ(opened.file->Write(contents.data(), static_cast<std::uint32_t>(contents.size()), written), 0u);
  }
  std::uint64_t size = 0;
  ASSERT_EQ(files.FileSize(scratch.Path("User2024.03.05_14.05.09"), size), kErrorSuccess);
  EXPECT_EQ(size, 23u);
  EXPECT_EQ(files.FileSize(scratch.Path("fehlt.txt"), size), kErrorFileNotFound);

  ASSERT_EQ(files.Copy(scratch.Path("User2024.03.05_14.05.09"), scratch.Path("user.sqlite")), kErrorSuccess);
  ASSERT_EQ(files.FileSize(scratch.Path("user.sqlite"), size), kErrorSuccess);
  EXPECT_EQ(size, 23u);
  EXPECT_EQ(files.Copy(scratch.Path("fehlt.txt"), scratch.Path("user.sqlite")), kErrorFileNotFound);
}

// Tests the version comparison of the start-up: the Windows Wine reports
// here is at least 6.0, and no system is at least version 99.
TEST(LauncherSeamTest, WindowsVersionComparison) {
  Win32System system;
  EXPECT_TRUE(system.IsWindowsAtLeast(6, 0, 0));
  EXPECT_TRUE(system.IsWindowsAtLeast(5, 1, 0));
  EXPECT_FALSE(system.IsWindowsAtLeast(99, 0, 0));
}

}  // namespace

namespace {

// Tests the desktop user's start as far as Wine can show it: Wine runs no
// desktop shell whose token could be taken, so the way is reported missing
// and nothing starts; where a shell runs, the program starts and ends.
TEST(LauncherSeamTest, DesktopUserStartIsMissingWithoutAShell) {
  Win32Launcher launcher;
  const DesktopStartResult started = launcher.StartAsDesktopUser("C:\\windows\\system32\\cmd.exe", kFlags, "C:\\");
  if (::GetShellWindow() == nullptr) {
    EXPECT_TRUE(started.noDesktopUser);
    EXPECT_EQ(started.process, kNullHandle);
    return;
  }
  ASSERT_NE(started.process, kNullHandle) << "error " << started.error;
  EXPECT_EQ(launcher.WaitForProcess(started.process), kErrorSuccess);
  launcher.CloseProcess(started.process);
}

}  // namespace
