// Tests of the pass's file operations against the fake file system.
#include "install/FileOps.h"

#include <gtest/gtest.h>

#include "platform/fake/FakePlatform.h"

namespace {

using fake::FileOp;
using fake::UiEvent;

const std::string kFile = "C:\\Programme\\Kalmtor\\Vorlagen\\brief.dot";

// Tests that each category's text names the path and long texts are cut.
struct DescriptionCase {
  platform::Error code;
  int category;
  const char* text;
};

class FileErrorDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

// Tests that each Win32 error code maps to its category and German text.
TEST_P(FileErrorDescriptionTest, MapsCodeToCategoryText) {
  const DescriptionCase& c = GetParam();
  EXPECT_EQ(FileErrorCategory(c.code), c.category);
  EXPECT_EQ(FileErrorDescription(c.category, "C:\\x.txt"), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, FileErrorDescriptionTest,
    ::testing::Values(DescriptionCase{0, 0, "Kein Fehler aufgetreten."},
                      DescriptionCase{2, 2, "C:\\x.txt wurde nicht gefunden."},
                      DescriptionCase{3, 3, "C:\\x.txt enthält eine falsche Pfadangabe."},
                      DescriptionCase{5, 5, "Zugriff auf C:\\x.txt wurde verweigert."},
                      DescriptionCase{32, 11, "Freigabeverletzung beim Zugriff auf C:\\x.txt."},
                      DescriptionCase{33, 12, "Sperrverletzung beim Zugriff auf C:\\x.txt."},
                      DescriptionCase{112, 13, "Beim Zugriff auf C:\\x.txt wurde ein voller Datenträger gemeldet."},
                      DescriptionCase{38, 14,
                                      "Es wurde versucht, auf eine Stelle hinter dem Ende von C:\\x.txt zuzugreifen."},
                      DescriptionCase{1450, 1, "Unbekannter Fehler beim Zugriff auf C:\\x.txt."}));

// Tests that a description is cut to at most 127 characters.
TEST(FileErrorDescription, CutsToAtMost127Characters) {
  const std::string path = "C:\\" + std::string(150, 'a') + ".txt";
  const std::string text = FileErrorDescription(5, path);
  EXPECT_EQ(text, ("Zugriff auf " + path).substr(0, 127));
}

// Tests that an umlaut in a description is one code page 1252 byte.
TEST(FileErrorDescription, UmlautIsOneCodePage1252Byte) {
  EXPECT_EQ(FileErrorDescription(3, "p"), "p enth\xE4lt eine falsche Pfadangabe.");
}

class RemoveFileTest : public ::testing::Test {
 protected:
  fake::FakePlatform fake;
};

// Tests that a missing file or an empty path counts as removed, silently.
TEST_F(RemoveFileTest, MissingFileAndEmptyPathSucceedWithoutMessage) {
  fake.files.AddDirectory("C:\\Programme\\Kalmtor\\Vorlagen");
  RemoveFileOrReport(fake.platform, kFile);
  RemoveFileOrReport(fake.platform, "");
  EXPECT_TRUE(fake.ui.Boxes().empty());
  EXPECT_EQ(fake.files.Log(), std::vector<std::string>{"delete " + kFile});
}

// Tests that an existing file is deleted.
TEST_F(RemoveFileTest, DeletesAnExistingFile) {
  fake.files.AddFile(kFile, "alt");
  EXPECT_TRUE(TryRemoveFile(fake.platform, kFile));
  EXPECT_FALSE(fake.files.Exists(kFile));
}

// Tests the failure text and that only the reporting form shows it.
struct RemoveFailureCase {
  platform::Error error;
  const char* reason;
};

class RemoveFileFailureTest : public RemoveFileTest, public ::testing::WithParamInterface<RemoveFailureCase> {};

// Tests that only the reporting form shows a failed delete, with its code and reason.
TEST_P(RemoveFileFailureTest, SilentFormFailsReportingFormShows) {
  fake.files.AddFile(kFile, "alt");
  fake.files.InjectFault(FileOp::Delete, kFile, GetParam().error);

  EXPECT_FALSE(TryRemoveFile(fake.platform, kFile));
  EXPECT_TRUE(fake.ui.Boxes().empty());

  RemoveFileOrReport(fake.platform, kFile);
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  const UiEvent box = fake.ui.Boxes()[0];
  EXPECT_EQ(box.kind, UiEvent::Kind::AppBox);
  EXPECT_EQ(box.style, platform::kMbOk | platform::kMbIconExclamation);
  EXPECT_EQ(box.text, "Fehler beim L\xF6schen von " + kFile + "\nFehlergrund(" + std::to_string(GetParam().error) +
                          "): " + GetParam().reason);
  EXPECT_TRUE(fake.files.Exists(kFile));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, RemoveFileFailureTest,
    ::testing::Values(RemoveFailureCase{5, "Zugriff auf C:\\Programme\\Kalmtor\\Vorlagen\\brief.dot wurde verweigert."},
                      RemoveFailureCase{3, "C:\\Programme\\Kalmtor\\Vorlagen\\brief.dot enth\xE4lt eine falsche Pfadangabe."},
                      RemoveFailureCase{32, "Freigabeverletzung beim Zugriff auf C:\\Programme\\Kalmtor\\Vorlagen\\brief.dot."},
                      RemoveFailureCase{87, "Unbekannter Fehler beim Zugriff auf C:\\Programme\\Kalmtor\\Vorlagen\\brief.dot."}));

class MakeWritableTest : public RemoveFileTest {};

// Tests that a missing file counts as writable.
TEST_F(MakeWritableTest, MissingFileIsWritable) { EXPECT_TRUE(MakeWritable(fake.platform, kFile)); }

// Tests that only the read-only bit is cleared and the other bits stay.
TEST_F(MakeWritableTest, ClearsReadOnlyKeepingOtherAttributes) {
  const std::uint32_t kArchive = 0x20, kHidden = 0x2;
  fake.files.AddFile(kFile, "alt", platform::kAttributeReadOnly | kArchive | kHidden);
  EXPECT_TRUE(MakeWritable(fake.platform, kFile));
  EXPECT_EQ(fake.files.Attributes(kFile), kArchive | kHidden);
  EXPECT_EQ(fake.files.OpenHandleCount(), 0);
}

// Tests that a file another program holds without sharing is still probed
// and made writable (the probe asks for no access).
TEST_F(MakeWritableTest, HeldReadOnlyFileIsMadeWritable) {
  fake.files.AddFile(kFile, "alt", platform::kAttributeReadOnly);
  fake.files.HoldOpen(kFile, platform::kGenericRead, 0);
  EXPECT_TRUE(MakeWritable(fake.platform, kFile));
  EXPECT_EQ(fake.files.Attributes(kFile) & platform::kAttributeReadOnly, 0u);
}

// Tests that a file whose read-only bit cannot be cleared, or whose
// attributes cannot be read, is reported as not writable.
struct WritableFailure {
  const char* name;
  std::uint32_t attributes;
  FileOp op;
  platform::Error error;  // 0 on SetAttributes: reports success, changes nothing
};

class MakeWritableFailureTest : public RemoveFileTest, public ::testing::WithParamInterface<WritableFailure> {};

// Tests that a file that cannot be made writable is reported as not writable.
TEST_P(MakeWritableFailureTest, ReportsTheFileAsNotWritable) {
  fake.files.AddFile(kFile, "alt", GetParam().attributes);
  fake.files.InjectFault(GetParam().op, kFile, GetParam().error);
  EXPECT_FALSE(MakeWritable(fake.platform, kFile));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MakeWritableFailureTest,
    ::testing::Values(
        WritableFailure{"AttributeNotCleared", platform::kAttributeReadOnly, FileOp::SetAttributes,
                        platform::kErrorAccessDenied},
        WritableFailure{"AttributesUnreadable", platform::kAttributeNormal, FileOp::GetAttributes,
                        platform::kErrorAccessDenied},
        WritableFailure{"BitStillSetAfterClearing", platform::kAttributeReadOnly, FileOp::SetAttributes,
                        platform::kErrorSuccess}),
    [](const auto& info) { return std::string(info.param.name); });

class OpenForReplaceTest : public RemoveFileTest {};

// Tests that a free file is opened without a prompt.
TEST_F(OpenForReplaceTest, FreeFileIsOpenedWithoutPrompt) {
  fake.files.AddFile(kFile, "alt");
  ReplaceCheck check = OpenForReplace(fake.platform, kFile);
  EXPECT_TRUE(check.file);
  EXPECT_FALSE(check.retry);
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

// Tests that a sharing violation asks to close the programs and to retry.
TEST_F(OpenForReplaceTest, SharingViolationAsksToCloseProgramsAndRetries) {
  fake.files.AddFile(kFile, "alt");
  fake.files.HoldOpen(kFile, platform::kGenericRead, 0);
  ReplaceCheck check = OpenForReplace(fake.platform, kFile);
  EXPECT_FALSE(check.file);
  EXPECT_TRUE(check.retry);
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  const UiEvent box = fake.ui.Boxes()[0];
  EXPECT_EQ(box.kind, UiEvent::Kind::DialogBox);
  EXPECT_EQ(box.caption, "Kalmtor-Update");
  EXPECT_EQ(box.style, platform::kMbOk | platform::kMbIconInformation);
  EXPECT_EQ(box.text,
            "Es ist ein Fehler beim Ersetzen der " + kFile + " aufgetreten!\nFehlerart: " +
                fake.system.SystemErrorText(32) +
                "Falls Sie eine Netzwerklizenz haben, ist es wahrscheinlich das noch ein Kalmtorprogramm l\xE4uft!\n"
                "Alle Kalmtorprogramme beenden und dann auf \"OK\" dr\xFC""cken!");
}

// Tests that a prompt answered other than OK (a silent run that gave up, a
// box that could not be shown) asks no more, with the error kept.
TEST_F(OpenForReplaceTest, CancelledPromptStopsTheRetries) {
  fake.files.AddFile(kFile, "alt");
  fake.files.HoldOpen(kFile, platform::kGenericRead, 0);
  fake.ui.QueueAnswers({platform::kIdCancel});
  ReplaceCheck check = OpenForReplace(fake.platform, kFile);
  EXPECT_FALSE(check.file);
  EXPECT_FALSE(check.retry);
  EXPECT_EQ(check.error, platform::kErrorSharingViolation);
}

// Tests that any other error prompts once, with its system text, and is not retried.
TEST_F(OpenForReplaceTest, OtherErrorsPromptOnceWithoutRetry) {
  ReplaceCheck check = OpenForReplace(fake.platform, kFile);
  EXPECT_FALSE(check.file);
  EXPECT_FALSE(check.retry);
  ASSERT_EQ(fake.ui.Boxes().size(), 1u);
  EXPECT_EQ(fake.ui.Boxes()[0].text, "Es ist ein Fehler beim Ersetzen der " + kFile +
                                         " aufgetreten!\nFehlerart: " + fake.system.SystemErrorText(3));
}

}  // namespace
