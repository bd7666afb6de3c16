#include "core/RunUserInterface.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/ErrorReport.h"
#include "platform/fake/FakePlatform.h"

namespace {

using fake::UiEvent;
using platform::kIdCancel;
using platform::kIdRetry;

const std::string kPath = "C:\\Temp\\QuentaUpdate.log";

class RunUserInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.files.AddDirectory("C:\\Temp"); }

  fake::FakePlatform fake;
  RunLog log{fake.files, fake.launcher, kPath};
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
  EXPECT_EQ(ui.DialogMessageBox("Die Datei\nist offen", kRetryPromptCaption, platform::kMbRetryCancel), kIdRetry);
  EXPECT_NE(onDisk.find("Meldung \"Datei kopieren\": Die Datei\\nist offen\r\n"), std::string::npos) << onDisk;
  EXPECT_EQ(onDisk.find("Antwort"), std::string::npos);
  log.Flush();
  EXPECT_NE(fake.files.Contents(kPath).find(" Antwort: Wiederholen\r\n"), std::string::npos);
  EXPECT_EQ(fake.ui.Boxes().size(), 1u);
}

// Tests a silent run's retries: one a second for the same prompt until 30
// seconds have passed since it was first asked, then Cancel; a prompt with
// another text starts its own 30 seconds.
TEST_F(RunUserInterfaceTest, SilentRetriesForThirtySecondsThenCancels) {
  options.silent = true;
  int retries = 0;
  while (ui.DialogMessageBox("gesperrt", kRetryPromptCaption, platform::kMbRetryCancel) == kIdRetry) ++retries;
  EXPECT_EQ(retries, 30);
  EXPECT_EQ(fake.system.NowMs(), 30000u);
  EXPECT_EQ(fake.system.Sleeps(), std::vector<std::uint32_t>(30, kSilentRetryPauseMs));

  EXPECT_EQ(ui.DialogMessageBox("anders", kRetryPromptCaption, platform::kMbRetryCancel), kIdRetry);
  EXPECT_EQ(ui.DialogMessageBox("gesperrt", kRetryPromptCaption, platform::kMbRetryCancel), kIdRetry);
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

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
