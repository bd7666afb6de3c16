#include "core/ErrorReport.h"

#include <gtest/gtest.h>

#include <string>

#include "core/Globals.h"
#include "platform/fake/FakePlatform.h"

namespace {

using fake::UiEvent;
using platform::kMbIconError;
using platform::kMbSystemModal;

class ErrorReportTest : public testing::Test {
 protected:
  void SetUp() override { ResetStartupGlobals(); }
  void TearDown() override { ResetStartupGlobals(); }

  // Runs the failure end the way the worker's top catches it and returns
  // the exit code it ends with.
  template <typename... Args>
  int AbortWith(const char* format, Args... args) {
    try {
      AbortWorker(fp.platform, format, args...);
    } catch (const WorkerExit& exit) {
      return exit.exitCode;
    }
  }

  fake::FakePlatform fp;
};

// Tests the failure end: the error box, then the worker ends with -1 and
// leaves the close to the end of its run.
TEST_F(ErrorReportTest, EndingReportShowsBoxThenEndsWorker) {
  EXPECT_EQ(AbortWith("Datei %s konnte nicht geschrieben werden!\nFehlergrund:%s", "bin\\Kalmtor.exe",
                      "Zugriff verweigert\r\n"),
            -1);

  const auto& events = fp.ui.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, UiEvent::Kind::DialogBox);
  EXPECT_EQ(events[0].caption, "Fehler");
  EXPECT_EQ(events[0].style, kMbIconError | kMbSystemModal);
  EXPECT_EQ(events[0].style, 0x1010u);
  EXPECT_EQ(events[0].text,
            "Datei bin\\Kalmtor.exe konnte nicht geschrieben werden!\nFehlergrund:Zugriff verweigert\r\n");
}

// Tests that an empty text shows no box but still ends the worker with -1.
TEST_F(ErrorReportTest, EmptyTextShowsNothingButStillEnds) {
  EXPECT_EQ(AbortWith("%s", ""), -1);
  EXPECT_TRUE(fp.ui.Boxes().empty());
}

// Tests that the worker's one ending serves the endings without a failure
// too (a close during the wait): 0, no box, the shared text left alone.
TEST_F(ErrorReportTest, EndingWithoutFailureShowsNothing) {
  g_strErrorText = "vorher";
  try {
    EndWorker(fp.platform, 0, {"nicht zu zeigen"});
    FAIL() << "EndWorker returned";
  } catch (const WorkerExit& exit) {
    EXPECT_EQ(exit.exitCode, 0);
  }
  EXPECT_TRUE(fp.ui.Boxes().empty());
  EXPECT_EQ(g_strErrorText, "vorher");
}

// Tests that a failure for the application box is shown there, with its
// purpose, and becomes the shared text like any other.
TEST_F(ErrorReportTest, EndingInTheApplicationBox) {
  try {
    EndWorker(fp.platform, -1,
              {"Falsche Version", Failure::Box::Application, platform::BoxPurpose::Refusal});
  } catch (const WorkerExit& exit) {
    EXPECT_EQ(exit.exitCode, -1);
  }
  ASSERT_EQ(fp.ui.Boxes().size(), 1u);
  EXPECT_EQ(fp.ui.Boxes()[0].kind, UiEvent::Kind::AppBox);
  EXPECT_EQ(fp.ui.Boxes()[0].purpose, platform::BoxPurpose::Refusal);
  EXPECT_EQ(g_strErrorText, "Falsche Version");
}

// Tests the non-ending form: the box, and nothing else.
TEST_F(ErrorReportTest, NonEndingReportReturnsAfterTheBox) {
  ShowError(fp.platform, "Fehler %d", 5);
  ASSERT_EQ(fp.ui.Boxes().size(), 1u);
  EXPECT_EQ(fp.ui.Boxes()[0].text, "Fehler 5");
  EXPECT_EQ(fp.ui.ClosePosts(), 0);
}

// Tests that showing a failure replaces the shared error text, keeps code
// page 1252 bytes and system texts with insert markers as they stand, and
// has no length limit.
TEST_F(ErrorReportTest, ShownFailureReplacesWholeText) {
  ShowError(fp.platform, "first %s", "long text");
  ShowError(fp.platform, "%s", "Zugriff f\xFCr %1 verweigert\r\n");
  EXPECT_EQ(g_strErrorText, "Zugriff f\xFCr %1 verweigert\r\n");

  const std::string longPath(3000, 'p');
  ShowError(fp.platform, "Datei %s: %d", longPath.c_str(), 32);
  EXPECT_EQ(g_strErrorText, "Datei " + longPath + ": 32");
  EXPECT_EQ(fp.ui.Boxes().back().text, g_strErrorText);
}

// Tests the system error text: as the system gives it, empty when it has none.
TEST_F(ErrorReportTest, SystemErrorTextComesAsItIs) {
  fp.system.SetErrorText(1234, "Text mit %1 Einf\xFCgung\r\n");
  EXPECT_EQ(GetSystemErrorText(fp.platform, 1234), "Text mit %1 Einf\xFCgung\r\n");
  EXPECT_EQ(GetSystemErrorText(fp.platform, 99999), "");
}

struct IconCase {
  std::uint32_t given;
  std::uint32_t shown;
};

class AppMessageBoxTest : public testing::TestWithParam<IconCase> {};

// Tests the icon rule of the application message box.
TEST_P(AppMessageBoxTest, AddsIconOnlyWhenNoneIsGiven) {
  fake::FakePlatform fp;
  AppMessageBox(fp.platform, platform::BoxPurpose::Notice, "Text", GetParam().given);
  ASSERT_EQ(fp.ui.Boxes().size(), 1u);
  EXPECT_EQ(fp.ui.Boxes()[0].kind, UiEvent::Kind::AppBox);
  EXPECT_EQ(fp.ui.Boxes()[0].caption, "<program>");
  EXPECT_EQ(fp.ui.Boxes()[0].style, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, AppMessageBoxTest,
    testing::Values(IconCase{platform::kMbOk, platform::kMbOk | platform::kMbIconExclamation},
                    IconCase{platform::kMbOkCancel, platform::kMbOkCancel | platform::kMbIconExclamation},
                    IconCase{platform::kMbYesNo, platform::kMbYesNo | platform::kMbIconQuestion},
                    IconCase{platform::kMbYesNoCancel, platform::kMbYesNoCancel | platform::kMbIconQuestion},
                    IconCase{platform::kMbRetryCancel, platform::kMbRetryCancel},
                    IconCase{platform::kMbOk | kMbIconError, platform::kMbOk | kMbIconError},
                    IconCase{platform::kMbYesNo | platform::kMbIconInformation,
                             platform::kMbYesNo | platform::kMbIconInformation}));

// Tests the dialog message box: caption, style and topic exactly as passed,
// the program name for a null caption, the button pressed handed back.
TEST(DlgMessageBoxTest, PassesCaptionAndStyleUnchanged) {
  fake::FakePlatform fp;
  fp.ui.QueueAnswers({platform::kIdRetry, platform::kIdOk});
  EXPECT_EQ(DlgMessageBox(fp.platform, {platform::BoxPurpose::RetryPrompt, "C:\\a.txt"}, "a", "Datei kopieren",
                          platform::kMbRetryCancel),
            platform::kIdRetry);
  EXPECT_EQ(DlgMessageBox(fp.platform, platform::BoxPurpose::Notice, "b", nullptr, platform::kMbOk), platform::kIdOk);
  const auto boxes = fp.ui.Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Datei kopieren");
  EXPECT_EQ(boxes[0].style, platform::kMbRetryCancel);
  EXPECT_EQ(boxes[0].purpose, platform::BoxPurpose::RetryPrompt);
  EXPECT_EQ(boxes[0].about, "C:\\a.txt");
  EXPECT_EQ(boxes[1].caption, "<program>");
  EXPECT_EQ(boxes[1].style, platform::kMbOk);
}

}  // namespace
