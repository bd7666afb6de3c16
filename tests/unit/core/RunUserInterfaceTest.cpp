#include "core/RunUserInterface.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/fake/FakePlatform.h"

namespace {

using fake::UiEvent;
using platform::BoxPurpose;
using platform::BoxTopic;
using platform::kIdCancel;
using platform::kIdNo;
using platform::kIdOk;
using platform::kIdRetry;
using platform::kIdYes;
using platform::kMbRetryCancel;

const std::string kPath = "C:\\Temp\\QuentaUpdate.log";

class RunUserInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.files.AddDirectory("C:\\Temp"); }

  fake::FakePlatform fake;
  RunLog log{fake.files, fake.system, kPath};
  RunOptions options;
  RunState run;
  RunUserInterface ui{fake.ui, fake.system, log, options, run};
};

// Tests that a box waiting for a person finds its text already in the log
// file, and that the answer follows once it is given.
TEST_F(RunUserInterfaceTest, LogIsOnDiskWhileABoxWaits) {
  std::string onDisk;
  fake.ui.OnBox([&](const UiEvent&) -> std::optional<int> {
    onDisk = fake.files.Contents(kPath);
    return kIdRetry;
  });
  EXPECT_EQ(ui.DialogMessageBox(BoxPurpose::RetryPrompt, "Die Datei\nist offen", "Datei kopieren", kMbRetryCancel),
            kIdRetry);
  EXPECT_NE(onDisk.find("Meldung \"Datei kopieren\": Die Datei\\nist offen\r\n"), std::string::npos) << onDisk;
  EXPECT_EQ(onDisk.find("Antwort"), std::string::npos);
  log.Flush();
  EXPECT_NE(fake.files.Contents(kPath).find(" Antwort: Wiederholen\r\n"), std::string::npos);
  EXPECT_EQ(fake.ui.Boxes().size(), 1u);
}

// Tests a silent run's retries: one a second for the same prompt (its
// purpose and file, however it is worded) until 30 seconds have passed since
// it was first asked, then Cancel; a prompt about another file starts its own
// 30 seconds.
TEST_F(RunUserInterfaceTest, SilentRetriesForThirtySecondsThenCancels) {
  options.silent = true;
  const BoxTopic locked{BoxPurpose::RetryPrompt, "C:\\Kalmtor\\a.dll"};
  int retries = 0;
  while (ui.DialogMessageBox(locked, retries % 2 == 0 ? "gesperrt" : "nicht zu schreiben", "Datei kopieren",
                             kMbRetryCancel) == kIdRetry)
    ++retries;
  EXPECT_EQ(retries, 30);
  EXPECT_EQ(fake.system.NowMs(), 30000u);
  EXPECT_EQ(fake.system.Sleeps(), std::vector<std::uint32_t>(30, kSilentRetryPauseMs));

  EXPECT_EQ(ui.DialogMessageBox({BoxPurpose::RetryPrompt, "C:\\Kalmtor\\b.dll"}, "gesperrt", "Datei kopieren",
                                kMbRetryCancel),
            kIdRetry);
  EXPECT_EQ(ui.DialogMessageBox(locked, "gesperrt", "Datei kopieren", kMbRetryCancel), kIdRetry);
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

// Tests that a retry loop's prompt is logged once with its first answer and
// again only when the answer changes, and that another loop about the same
// file (one that ended by success) starts its own 30 seconds and is logged anew.
TEST_F(RunUserInterfaceTest, LoopPromptLoggedOnceAndEachLoopHasItsOwnTime) {
  options.silent = true;
  const BoxTopic first{BoxPurpose::RetryPrompt, "C:\\Kalmtor\\a.dll", 1};
  for (int i = 0; i < 20; ++i)
    ASSERT_EQ(ui.DialogMessageBox(first, "gesperrt", "Datei kopieren", kMbRetryCancel), kIdRetry);
  const BoxTopic second{BoxPurpose::RetryPrompt, "C:\\Kalmtor\\a.dll", 2};
  int retries = 0;
  while (ui.DialogMessageBox(second, "gesperrt", "Datei kopieren", kMbRetryCancel) == kIdRetry) ++retries;
  EXPECT_EQ(retries, 30);

  log.Flush();
  const std::string text = fake.files.Contents(kPath);
  const auto count = [&text](const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Meldung \"Datei kopieren\": gesperrt"), 2);
  EXPECT_EQ(count("Antwort (still): Wiederholen"), 2);
  EXPECT_EQ(count("Antwort (still): Abbrechen"), 1);
}

struct PurposeCase {
  const char* name;
  BoxPurpose purpose;
  const char* caption;  // the form's own caption
  std::uint32_t style;
  bool cadReplace;
  int answer;
};

class PurposeAnswerTest : public RunUserInterfaceTest, public testing::WithParamInterface<PurposeCase> {};

// Tests that a silent run answers a box by its purpose alone: the same box
// with its caption and text reworded, or with the caption of another form,
// gets the same answer.
TEST_P(PurposeAnswerTest, FollowsThePurposeNotTheWords) {
  const PurposeCase& c = GetParam();
  options.silent = true;
  options.cadReplace = c.cadReplace;
  EXPECT_EQ(ui.DialogMessageBox(c.purpose, "Text", c.caption, c.style), c.answer) << "as the form words it";
  EXPECT_EQ(ui.DialogMessageBox(c.purpose, "Neuer Text", "Neue \xDC" "berschrift", c.style), c.answer) << "reworded";
  for (const char* other : {"Datei kopieren", "Kalmtor-Update", "Vireplan(3) Installation"})
    EXPECT_EQ(ui.DialogMessageBox(c.purpose, "Text", other, c.style), c.answer) << "captioned " << other;
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Purposes, PurposeAnswerTest,
    testing::Values(PurposeCase{"RetryPrompt", BoxPurpose::RetryPrompt, "Datei kopieren", kMbRetryCancel, false,
                                kIdRetry},
                    PurposeCase{"InUsePrompt", BoxPurpose::InUsePrompt, "Kalmtor-Update",
                                platform::kMbOk | platform::kMbIconInformation, false, kIdOk},
                    PurposeCase{"CadQuestion", BoxPurpose::CadQuestion, "Vireplan(3) Installation", platform::kMbYesNo,
                                false, kIdNo},
                    PurposeCase{"CadQuestionReplace", BoxPurpose::CadQuestion, "Vireplan(3) Installation",
                                platform::kMbYesNo, true, kIdYes},
                    PurposeCase{"Success", BoxPurpose::Success, "Quenta-Update",
                                platform::kMbSystemModal | platform::kMbIconInformation, false, kIdOk},
                    PurposeCase{"Error", BoxPurpose::Error, "Fehler", platform::kMbIconError | platform::kMbSystemModal,
                                false, kIdOk},
                    PurposeCase{"Refusal", BoxPurpose::Refusal, nullptr, platform::kMbOk, false, kIdOk},
                    PurposeCase{"Notice", BoxPurpose::Notice, nullptr, platform::kMbOk, false, kIdOk}),
    [](const testing::TestParamInfo<PurposeCase>& info) { return std::string(info.param.name); });

// Tests that a silent run's missing login records its own exit code before
// the gate's cancel can, and shows no dialog.
TEST_F(RunUserInterfaceTest, SilentLoginEndsTheRunWithMissingRights) {
  options.silent = true;
  std::string login, password;
  EXPECT_EQ(ui.RunAdminLogin("anna", login, password), kIdCancel);
  EXPECT_FALSE(run.EndStartup(ExitCode::kCancelled));
  EXPECT_EQ(run.EndCode(), ExitCode::kNoAdminRights);
  EXPECT_TRUE(fake.ui.Events().empty());
}

}  // namespace
