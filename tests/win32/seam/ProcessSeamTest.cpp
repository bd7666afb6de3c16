// Running-program detection with both listing methods against real
// processes under Wine.
#include <gtest/gtest.h>

#include <tuple>

#include "SeamTestSupport.h"
#include "core/ProcessDetection.h"
#include "payload/NameTests.h"
#include "platform/win32/Win32Platform.h"

namespace {

using namespace platform;

enum class Method { ProcessStatus, ToolHelp };

class ProcessSeamTest : public testing::TestWithParam<std::tuple<Method, const char*>> {
 protected:
  void SetUp() override {
    if (std::get<0>(GetParam()) == Method::ProcessStatus)
      SetUpProcessList(dlg, real.platform, kPlatformWin32Nt, 6);
    else
      SetUpProcessList(dlg, real.platform, 1, 4);
    ASSERT_EQ(dlg.m_bNoProcessList, 0);
    ASSERT_TRUE(ui.boxes.empty());
  }
  void TearDown() override { real.modules.Free(dlg.m_hProcessLib); }

  // Looks until the expected answer comes, at most `tries` times: a program
  // just started may not list its module at once.
  int LookFor(int expected, int tries) {
    int found = -1;
    for (int i = 0; i < tries; ++i) {
      found = IsProductRunning(dlg, real.platform);
      if (found == expected) break;
      ::Sleep(100);
    }
    return found;
  }

  seamtest::RecordingUi ui;
  Win32Platform real{ui};
  UpdateDialogState dlg;
  seamtest::ScratchFolder scratch;
};

// Tests that a product program is seen while it runs (the notice shown),
// named with its full path, and no longer once it has ended, and that a
// look leaves no handle open.
TEST_P(ProcessSeamTest, SeesProductProgramUntilItEnds) {
  const char* exeName = std::get<1>(GetParam());
  const std::string program = scratch.Path(exeName);
  ASSERT_TRUE(::CopyFileA((seamtest::ProgramFolder() + "seam_dummy.exe").c_str(), program.c_str(), TRUE));

  EXPECT_EQ(IsProductRunning(dlg, real.platform), 0);
  DWORD handlesBefore = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &handlesBefore);
  {
    seamtest::ChildProcess child(program);
    ASSERT_TRUE(child.Started()) << ::GetLastError();
    EXPECT_EQ(LookFor(1, 50), 1);
    ASSERT_FALSE(ui.shows.empty());
    EXPECT_EQ(ui.shows.back(), std::make_pair(1000, true));
    std::string found;
    EXPECT_EQ(IsProductRunning(dlg, real.platform, &found), 1);
    EXPECT_NE(UpperCased(found).find(", " + UpperCased(program) + ")"), std::string::npos) << found;
    ASSERT_TRUE(child.End());
  }
  EXPECT_EQ(LookFor(0, 50), 0);
  DWORD handlesAfter = 0;
  ::GetProcessHandleCount(::GetCurrentProcess(), &handlesAfter);
  EXPECT_EQ(handlesAfter, handlesBefore);
}

INSTANTIATE_TEST_SUITE_P(Programs, ProcessSeamTest,
                         testing::Combine(testing::Values(Method::ProcessStatus, Method::ToolHelp),
                                          testing::Values("Kalmtor.exe", "OSTREL.EXE")));

}  // namespace
