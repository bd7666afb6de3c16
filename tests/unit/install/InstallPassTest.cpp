// Tests of the file installation pass, run through the worker against the
// fake platform side with payloads built byte by byte.
#include "install/InstallPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "core/Globals.h"
#include "core/InstallDir.h"
#include "core/ProcessDetection.h"
#include "core/RunState.h"
#include "install/WorkerRun.h"
#include "payload/ContainerBytes.h"
#include "platform/fake/FakePlatform.h"
#include "res/resource.h"
#include "undo/Journal.h"
#include "undo/Rollback.h"
#include "undo/Safekeeping.h"

namespace {

// Where the journal of the installation at `dir` lies.
std::string JournalOf(const std::string& dir) { return "C:\\Windows\\Logs\\QuentaUpdate\\" + JournalFileName(dir); }

using fake::FileOp;
using fake::UiEvent;

using namespace installed;

std::vector<std::uint8_t> Bytes(std::size_t size, std::uint8_t seed) {
  std::vector<std::uint8_t> data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + seed + i / 251);
  return data;
}

std::vector<std::uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

std::string AsString(const std::vector<std::uint8_t>& data) { return {data.begin(), data.end()}; }

class InstallPassTest : public InstalledProductTest {
 protected:
  void SetUp() override {
    g_bSkipDin18599 = 0;
    // The catalogue marker leaves out the actions after the copy, so these
    // tests see the pass alone (PostCopyTest covers what follows it).
    dlg.m_bWbkUpdate = 1;
    // Time passes with every write, so every position is sent unless a
    // test sets a slower clock.
    fake.system.SetTickStep(60);
  }
  int Run(const std::vector<TestEntry>& entries) { return RunWorkerOn(entries); }

  // Answers every box with this caption through `answer`; other boxes get
  // the fake's default.
  void AnswerBoxes(const std::string& caption, std::function<int(const UiEvent&)> answer) {
    fake.ui.OnBox([caption, answer](const UiEvent& event) -> std::optional<int> {
      if (event.caption == caption) return answer(event);
      return std::nullopt;
    });
  }

  std::vector<UiEvent> BoxesWithCaption(const std::string& caption) const {
    std::vector<UiEvent> found;
    for (const UiEvent& box : fake.ui.Boxes())
      if (box.caption == caption) found.push_back(box);
    return found;
  }

  bool Wrote(const std::string& path) const {
    for (const std::string& line : fake.files.Log())
      if (line == "open " + path) return true;
    return false;
  }

  // No journal and no backups stay after a run that went through.
  void ExpectSuccessfulEnd(int exitCode) {
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(runState.WorkerDone());
    EXPECT_EQ(fake.ui.ClosePosts(), 1);
    EXPECT_EQ(fake.files.OpenHandleCount(), 0);
    EXPECT_FALSE(fake.files.Exists(JournalOf(kDir)));
    EXPECT_FALSE(fake.files.Exists(kDir + kBackupFolderName));
  }

  // The abort protocol: the text in the error box, the worker's flag, one
  // close and exit code -1. After the journal was written the undo's notice
  // follows the error box as the last box, and the journal is gone.
  void ExpectAbort(int exitCode, const std::string& text) {
    EXPECT_EQ(exitCode, -1);
    EXPECT_TRUE(runState.WorkerDone());
    EXPECT_EQ(fake.ui.ClosePosts(), 1);
    std::vector<UiEvent> boxes = fake.ui.Boxes();
    ASSERT_FALSE(boxes.empty());
    if (boxes.back().text == kRestoredText) {
      EXPECT_EQ(boxes.back().kind, UiEvent::Kind::AppBox);
      EXPECT_FALSE(fake.files.Exists(JournalOf(kDir)));
      boxes.pop_back();
      ASSERT_FALSE(boxes.empty());
    }
    const UiEvent last = boxes.back();
    EXPECT_EQ(last.kind, UiEvent::Kind::DialogBox);
    EXPECT_EQ(last.caption, "Fehler");
    EXPECT_EQ(last.style, platform::kMbIconError | platform::kMbSystemModal);
    EXPECT_EQ(last.text, text);
    EXPECT_EQ(fake.ui.Events().back().kind, UiEvent::Kind::PostClose);
  }

  void ExpectExecutablesUntouched() {
    EXPECT_EQ(fake.files.Contents(kMainExe), "old kalmtor");
    EXPECT_EQ(fake.files.Contents(kSecondExe), "old ostrel");
  }

  std::string ErrorText(platform::Error code) { return fake.system.SystemErrorText(code); }
};

// Tests a full update end to end: every file byte for byte, the executables
// replaced through their staging files, progress after every write.
TEST_F(InstallPassTest, FullUpdateWritesEveryEntryAndRenamesTheExecutables) {
  const auto kalmtor = Bytes(70000, 1), ostrel = Bytes(1000, 2), library = Bytes(200000, 3), dot = Bytes(10, 4);
  std::vector<std::uint32_t> publishedBeforeWrites;
  fake.files.OnWrite([&] { publishedBeforeWrites.push_back(runState.progress.Published()); });
  const int exitCode = Run({{"Vorlagen\\Brief.dot", dot},
                            {"bin\\Kalmtor.exe", kalmtor},
                            {"bin\\Ostrel.exe", ostrel},
                            {"bin\\Kernel.dll", library}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_TRUE(fake.ui.Boxes().empty());
  EXPECT_EQ(fake.files.Contents(kDir + "Vorlagen\\Brief.dot"), AsString(dot));
  EXPECT_EQ(fake.files.Contents(kMainExe), AsString(kalmtor));
  EXPECT_EQ(fake.files.Contents(kSecondExe), AsString(ostrel));
  EXPECT_EQ(fake.files.Contents(kDir + "bin\\Kernel.dll"), AsString(library));
  EXPECT_FALSE(fake.files.Exists(kMainStaging));
  EXPECT_FALSE(fake.files.Exists(kSecondStaging));

  EXPECT_EQ(fake.ui.LastVisibility(IDC_NOTICE), false);
  EXPECT_EQ(fake.ui.LastVisibility(IDC_PROGRESS), true);
  EXPECT_EQ(fake.ui.ProgressRange(), 70000 + 1000 + 200000 + 10);
  // Published for the dialog's timer after every write: the executables in
  // one step each, the library in 65,535-byte pieces; the journal is
  // written before the first and marked done after the last.
  const std::vector<std::uint32_t> published = {0,     0,     10, 70010, 71010, 71010 + 65535, 71010 + 2 * 65535,
                                                71010 + 3 * 65535, 271010};
  EXPECT_EQ(publishedBeforeWrites, published);
  EXPECT_EQ(runState.progress.Published(), 271010u);
  // The worker itself sets the bar before the copy and at its end.
  EXPECT_EQ(fake.ui.ProgressPositions(), (std::vector<std::intptr_t>{0, 271010}));
}

// Tests that the main executable stays open from the in-use check until its
// entry comes, and that the staged copy replaces it only after the loop.
TEST_F(InstallPassTest, MainExecutableIsHeldUntilItsEntryAndReplacedAtTheEnd) {
  std::vector<int> handlesSeen;
  fake.files.InjectFault(FileOp::Write, kDir + "a.txt", platform::kErrorDiskFull, 1);
  AnswerBoxes("Datei kopieren", [&](const UiEvent&) {
    handlesSeen.push_back(fake.files.OpenHandleCount());
    return platform::kIdRetry;
  });
  const int exitCode = Run({{"a.txt", Text("a")}, {"bin\\Kalmtor.exe", Text("neu")}});
  ExpectSuccessfulEnd(exitCode);
  // The journal and its folder, the held executable, a.txt, and the folders
  // held from the check before the first change: the installation, bin and
  // the backup folder.
  EXPECT_EQ(handlesSeen, std::vector<int>{7});
  const auto& log = fake.files.Log();
  const auto moveAt = std::find(log.begin(), log.end(), "move " + kMainStaging);
  const auto asideAt = std::find(log.begin(), log.end(), "move " + kMainExe);
  ASSERT_NE(moveAt, log.end());
  EXPECT_LT(asideAt, moveAt);
  EXPECT_EQ(fake.files.Contents(kMainExe), "neu");
}

// Tests that an empty payload sets the range to 0 and leaves the tree as it was.
TEST_F(InstallPassTest, EmptyPayloadSetsRangeZeroAndWritesNothing) {
  const std::vector<std::string> before = fake.files.Tree(kDir);
  const int exitCode = Run({});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(fake.ui.ProgressRange(), 0);
  EXPECT_EQ(fake.ui.ProgressPositions(), std::vector<std::intptr_t>{0});
  EXPECT_EQ(fake.files.Tree(kDir), before);
}

// Tests that an empty entry makes an empty file and the cursor stays right.
TEST_F(InstallPassTest, EmptyEntryCreatesEmptyFileAndNextEntryKeepsItsData) {
  const int exitCode = Run({{"Daten\\leer.dat", {}}, {"Daten\\voll.dat", Text("Inhalt")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_TRUE(fake.files.Exists(kDir + "Daten\\leer.dat"));
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\leer.dat"), "");
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\voll.dat"), "Inhalt");
}

// Tests the substring rule: a name that merely begins with the executable's
// name is staged too, and the later entry ends up in the executable.
TEST_F(InstallPassTest, NameBeginningWithMainExecutableIsStagedAndTheLaterOneWins) {
  const int exitCode = Run({{"bin\\Kalmtor.exe", Text("program")}, {"bin\\kalmtor.exe.manifest", Text("manifest")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(fake.files.Contents(kMainExe), "manifest");
  EXPECT_FALSE(fake.files.Exists(kDir + "bin\\kalmtor.exe.manifest"));
}

// Tests a missing folder chain: the look before the copy finds it missing,
// so the copy creates the folders and then the file, with nothing to delete.
TEST_F(InstallPassTest, MissingFoldersAreCreatedBeforeTheFile) {
  const std::string target = kDir + "Beispiele\\Projekt 1\\haus.kal";
  const int exitCode = Run({{"Beispiele\\Projekt 1\\haus.kal", Text("haus")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(fake.files.Contents(target), "haus");
  const auto& log = fake.files.Log();
  // One level at a time, each held as soon as it is made.
  std::vector<std::string> made;
  for (const std::string& call : log) {
    if (made.empty() && call.rfind("mkdir ", 0) != 0) continue;
    if (call.rfind("mkdir " + kDir + "B", 0) == 0 || call.rfind("openfolder " + kDir + "B", 0) == 0 || call == "open " + target)
      made.push_back(call);
  }
  const std::vector<std::string> expected = {
      "mkdir " + kDir + "Beispiele", "openfolder " + kDir + "Beispiele",
      "openfolder " + kDir + "Beispiele\\Projekt 1", "mkdir " + kDir + "Beispiele\\Projekt 1",
      "openfolder " + kDir + "Beispiele\\Projekt 1", "open " + target};
  EXPECT_EQ(made, expected);
  EXPECT_EQ(std::count(log.begin(), log.end(), "delete " + target), 0);
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

// Tests that a read-only target is replaced and ends with normal attributes.
TEST_F(InstallPassTest, ReadOnlyTargetIsReplacedWithNormalAttributes) {
  const std::string target = kDir + "Vorlagen\\Brief.dot";
  fake.files.AddFile(target, "alt", platform::kAttributeReadOnly | 0x20);
  const int exitCode = Run({{"Vorlagen\\Brief.dot", Text("neu")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(fake.files.Contents(target), "neu");
  EXPECT_EQ(fake.files.Attributes(target), platform::kAttributeNormal);
}

// Tests that a target that stays read-only ends the pass before its next entry.
TEST_F(InstallPassTest, ReadOnlyTargetThatStaysReadOnlyAborts) {
  const std::string target = kDir + "Vorlagen\\Brief.dot";
  fake.files.AddFile(target, "alt", platform::kAttributeReadOnly);
  fake.files.InjectFault(FileOp::SetAttributes, target, platform::kErrorAccessDenied);
  const int exitCode = Run({{"Vorlagen\\Brief.dot", Text("neu")}, {"Vorlagen\\Fax.dot", Text("fax")}});
  ExpectAbort(exitCode, "Keine Berechtigung die Datei " + target + " zu ersetzen, da schreibgesch\xFCtzt!\n");
  EXPECT_EQ(fake.files.Contents(target), "alt");
  EXPECT_FALSE(fake.files.Exists(kDir + "Vorlagen\\Fax.dot"));
}

// Tests the "Datei kopieren" prompt for a file another program holds.
struct LockedCase {
  const char* name;
  bool retry;            // the user releases the file and presses Retry
  bool passedOver;       // Cancel outside a bin folder: error box, next entry
};

class LockedTargetTest : public InstallPassTest, public ::testing::WithParamInterface<LockedCase> {};

// Tests that a held target prompts and the pass follows the answer.
TEST_P(LockedTargetTest, PromptsAndFollowsTheAnswer) {
  const LockedCase& c = GetParam();
  const std::string target = kDir + c.name;
  fake.files.AddFile(target, "alt");
  const int token = fake.files.HoldOpen(target, platform::kGenericRead, 0);
  AnswerBoxes("Datei kopieren", [&](const UiEvent&) {
    if (!c.retry) return platform::kIdCancel;
    fake.files.Release(token);
    return platform::kIdRetry;
  });
  const int exitCode = Run({{c.name, Text("neu")}, {"Hilfe\\index.html", Text("hilfe")}});

  const std::vector<UiEvent> prompts = BoxesWithCaption("Datei kopieren");
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].text, "Die Datei " + target +
                                 " konnte nicht gel\xF6scht werden\nFalls die Datei ge\xF6""ffnet ist, bitte schlie\xDF""en.");
  EXPECT_EQ(prompts[0].style, platform::kMbRetryCancel);
  const std::string creationFailure =
      "Keine Berechtigung die Datei " + target + " zu erzeugen!\nInstallation unvollst\xE4ndig!";
  if (c.retry) {
    ExpectSuccessfulEnd(exitCode);
    EXPECT_EQ(fake.files.Contents(target), "neu");
  } else if (c.passedOver) {
    ExpectSuccessfulEnd(exitCode);
    ASSERT_EQ(BoxesWithCaption("Fehler").size(), 1u);
    EXPECT_EQ(BoxesWithCaption("Fehler")[0].text, creationFailure);
    EXPECT_EQ(fake.files.Contents(target), "alt");
    EXPECT_EQ(fake.files.Contents(kDir + "Hilfe\\index.html"), "hilfe");
  } else {
    ExpectAbort(exitCode, creationFailure);
    EXPECT_FALSE(fake.files.Exists(kDir + "Hilfe\\index.html"));
    ExpectExecutablesUntouched();
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, LockedTargetTest,
                         ::testing::Values(LockedCase{"Vorlagen\\Brief.dot", true, false},
                                           LockedCase{"bin\\Kernel.dll", true, false},
                                           LockedCase{"Vorlagen\\Brief.dot", false, true},
                                           LockedCase{"bin\\Kernel.dll", false, false},
                                           LockedCase{"Programm\\Bin\\Hilfe.dll", false, false}));

// Tests that the copy makes each file new instead of opening it
// create-or-truncate (under Wine such a file writes all its data back when
// it is closed), and that a file left in place, because it could not be
// moved aside and was copied there after Cancel, is still truncated and
// written.
TEST_F(InstallPassTest, FilesAreMadeNewAndOnlyOneLeftInPlaceIsTruncated) {
  const std::string stuck = kDir + "Vorlagen\\Brief.dot";
  fake.files.AddFile(stuck, "alt");
  fake.files.AddFile(kDir + "Hilfe\\index.html", "alte hilfe");
  fake.files.InjectFault(FileOp::Move, stuck, platform::kErrorAccessDenied);
  AnswerBoxes("Datei kopieren", [](const UiEvent&) { return platform::kIdCancel; });
  const int exitCode = Run({{"Vorlagen\\Brief.dot", Text("neu")},
                            {"Hilfe\\index.html", Text("hilfe")},
                            {"bin\\Kalmtor.exe", Text("kalmtor")}});

  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(BoxesWithCaption("Datei kopieren").size(), 1u);
  EXPECT_EQ(fake.files.Contents(stuck), "neu");
  EXPECT_EQ(fake.files.Contents(kDir + "Hilfe\\index.html"), "hilfe");
  EXPECT_EQ(fake.files.Contents(kMainExe), "kalmtor");
  EXPECT_EQ(fake.files.CreateOrTruncateOpens(), (std::vector<std::string>{stuck}));
}

// Tests the creation rule: under a bin folder the pass ends, elsewhere the
// entry is passed over and the next one is written with its own data.
struct CreationCase {
  const char* name;
  bool aborts;
};

class CreationFailureTest : public InstallPassTest, public ::testing::WithParamInterface<CreationCase> {};

// Tests that a file that cannot be created ends the pass only under a bin folder.
TEST_P(CreationFailureTest, AbortsOnlyUnderABinFolder) {
  const std::string target = kDir + GetParam().name;
  fake.files.InjectFault(FileOp::Open, target, platform::kErrorAccessDenied);
  const int exitCode =
      Run({{"Vorlagen\\Brief.dot", Text("brief")}, {GetParam().name, Text("neu")}, {"Hilfe\\a.html", Text("hilfe")}});
  const std::string text = "Keine Berechtigung die Datei " + target + " zu erzeugen!\nInstallation unvollst\xE4ndig!";
  if (GetParam().aborts) {
    ExpectAbort(exitCode, text);
    EXPECT_FALSE(fake.files.Exists(kDir + "Hilfe\\a.html"));
  } else {
    ExpectSuccessfulEnd(exitCode);
    ASSERT_EQ(fake.ui.Boxes().size(), 1u);
    EXPECT_EQ(fake.ui.Boxes()[0].text, text);
    EXPECT_EQ(fake.ui.Boxes()[0].style, platform::kMbIconError | platform::kMbSystemModal);
    EXPECT_EQ(fake.files.Contents(kDir + "Hilfe\\a.html"), "hilfe");
    // The passed-over entry adds nothing: the bar stops short of its end.
    EXPECT_EQ(fake.ui.ProgressPositions().back(), 5 + 5);
  }
  // After the abort the undo has taken back the file written before.
  EXPECT_EQ(fake.files.Contents(kDir + "Vorlagen\\Brief.dot"), GetParam().aborts ? "" : "brief");
}

INSTANTIATE_TEST_SUITE_P(Folders, CreationFailureTest,
                         ::testing::Values(CreationCase{"Vorlagen\\Fax.dot", false}, CreationCase{"bin\\Fax.dll", true},
                                           CreationCase{"Daten\\bin\\x.dat", true},
                                           CreationCase{"binaries\\x.dat", false}));

// The attributes an old file had before the run.
class PassedOverOldFileTest : public InstallPassTest, public ::testing::WithParamInterface<std::uint32_t> {};

// Tests that an entry passed over outside a bin folder leaves the old file
// there, read-only again when it was, and the run still writes the rest.
TEST_P(PassedOverOldFileTest, KeepsTheOldFile) {
  const std::string target = kDir + "Vorlagen\\Fax.dot";
  fake.files.AddFile(target, "alt", GetParam());
  fake.files.InjectFault(FileOp::Open, target, platform::kErrorAccessDenied);
  const int exitCode = Run({{"Vorlagen\\Fax.dot", Text("neu")}, {"Hilfe\\a.html", Text("hilfe")}});
  ExpectSuccessfulEnd(exitCode);
  ASSERT_EQ(BoxesWithCaption("Fehler").size(), 1u);
  EXPECT_EQ(fake.files.Contents(target), "alt");
  EXPECT_EQ(fake.files.Attributes(target), GetParam());
  EXPECT_EQ(fake.files.Contents(kDir + "Hilfe\\a.html"), "hilfe");
}

INSTANTIATE_TEST_SUITE_P(Attributes, PassedOverOldFileTest,
                         ::testing::Values(platform::kAttributeNormal, platform::kAttributeReadOnly | 0x20),
                         [](const ::testing::TestParamInfo<std::uint32_t>& info) {
                           return info.param == platform::kAttributeNormal ? "Plain" : "ReadOnly";
                         });

// Tests that Retry after failed pieces produces a complete, correct file.
TEST_F(InstallPassTest, RetryAfterFailedChunkWritesCompleteFile) {
  const auto data = Bytes(150000, 7);
  const std::string target = kDir + "bin\\Kernel.dll";
  fake.files.InjectFault(FileOp::Write, target, platform::kErrorDiskFull, 2);
  AnswerBoxes("Datei kopieren", [](const UiEvent&) { return platform::kIdRetry; });
  const int exitCode = Run({{"bin\\Kernel.dll", data}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(fake.files.Contents(target), AsString(data));
  const std::vector<UiEvent> prompts = BoxesWithCaption("Datei kopieren");
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].text, "Die Datei " + target + " konnte nicht geschrieben werden\nFehlerart: " +
                                 ErrorText(112) + "\nFalls die Datei ge\xF6""ffnet ist, bitte schlie\xDF""en");
  EXPECT_EQ(fake.ui.ProgressPositions().back(), 150000);
}

// Tests Cancel after a failed piece when the disk is full: the second piece
// only fits in part, the third fails.
struct ChunkCancelCase {
  const char* name;
  const char* message;  // {path} and {error} stand for the target and the system text
};

class ChunkCancelTest : public InstallPassTest, public ::testing::WithParamInterface<ChunkCancelCase> {};

// Tests that Cancel after a failed piece ends the pass with the message of its folder.
TEST_P(ChunkCancelTest, CancelEndsThePassWithTheFoldersMessage) {
  const std::string target = kDir + GetParam().name;
  // Another writer fills the disk once the copy has begun, after the pass
  // found enough room and wrote its journal (the first write).
  int writes = 0;
  fake.files.OnWrite([&] {
    if (++writes == 2) fake.files.SetFreeSpace(100000);
  });
  const int exitCode = Run({{GetParam().name, Bytes(150000, 9)}, {"Hilfe\\a.html", Text("hilfe")}});
  std::string message = GetParam().message;
  message.replace(message.find("{path}"), 6, target);
  if (const auto at = message.find("{error}"); at != std::string::npos) message.replace(at, 7, ErrorText(112));
  ExpectAbort(exitCode, message);
  ASSERT_EQ(BoxesWithCaption("Datei kopieren").size(), 1u);
  EXPECT_FALSE(fake.files.Exists(kDir + "Hilfe\\a.html"));
  ExpectExecutablesUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ChunkCancelTest,
    ::testing::Values(
        ChunkCancelCase{"bin\\Kernel.dll",
                        "Die Datei {path} konnte nicht geschrieben werden\nFehlerart: {error}\n"
                        "Installation unvollst\xE4ndig!"},
        ChunkCancelCase{"Daten\\gross.dat", "Die Datei {path} konnte nicht kompelett geschrieben werden\n 150000 != 100000"}));

// Tests that a write reported as short ends the pass with the spelling of
// its kind and never replaces an installed executable.
struct ShortWriteCase {
  const char* name;
  const char* written;  // the path the short write hits
  const char* message;  // {path}: that path
};

class ShortWriteTest : public InstallPassTest, public ::testing::WithParamInterface<ShortWriteCase> {};

// Tests that a short write ends the pass with the completeness message.
TEST_P(ShortWriteTest, AbortsWithTheCompletenessMessage) {
  const std::string path = kDir + GetParam().written;
  fake.files.InjectShortWrite(path, 1000);
  const int exitCode = Run({{GetParam().name, Bytes(5000, 3)}, {"bin\\Ostrel.exe", Text("neu")}});
  std::string message = GetParam().message;
  message.replace(message.find("{path}"), 6, path);
  ExpectAbort(exitCode, message);
  ExpectExecutablesUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ShortWriteTest,
    ::testing::Values(ShortWriteCase{"bin\\Kalmtor.exe", "bin\\KALMTOR.EXE.neu",
                                     "Die Datei {path} konnte nicht komplett geschrieben werden\n 5000 != 1000"},
                      ShortWriteCase{"Daten\\a.dat", "Daten\\a.dat",
                                     "Die Datei {path} konnte nicht kompelett geschrieben werden\n 5000 != 1000"}));

// Tests that the skip flags match the folder names in any letter case,
// anywhere in the target path, and that skipped data is passed over.
struct SkipCase {
  std::int32_t* flag;
  const char* name;
};

class SkipFlagTest : public InstallPassTest, public ::testing::WithParamInterface<SkipCase> {};

// Tests that a set skip flag passes over the entry.
TEST_P(SkipFlagTest, SetFlagSkipsTheEntry) {
  *GetParam().flag = 1;
  const int exitCode = Run({{GetParam().name, Text("skip")}, {"Hilfe\\a.html", Text("hilfe")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_FALSE(fake.files.Exists(kDir + GetParam().name));
  EXPECT_EQ(fake.files.Contents(kDir + "Hilfe\\a.html"), "hilfe");
  EXPECT_EQ(fake.ui.ProgressPositions().back(), 5);
  EXPECT_EQ(fake.ui.ProgressRange(), 9);
}

// Tests that a clear skip flag writes the entry.
TEST_P(SkipFlagTest, ClearFlagWritesTheEntry) {
  const int exitCode = Run({{GetParam().name, Text("skip")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(fake.files.Contents(kDir + GetParam().name), "skip");
}

INSTANTIATE_TEST_SUITE_P(Names, SkipFlagTest,
                         ::testing::Values(SkipCase{&g_bSkipDokumente, "Dokumente\\Handbuch.pdf"},
                                           SkipCase{&g_bSkipDokumente, "DOKUMENTE\\a.pdf"},
                                           SkipCase{&g_bSkipDokumente, "Vorlagen\\meine dokumente.txt"},
                                           SkipCase{&g_bSkipFotoaufmass, "fotoAUFmass\\bild.jpg"},
                                           SkipCase{&g_bSkipDin18599, "bin\\DIN18599\\kernel.dll"},
                                           SkipCase{&g_bSkipDin18599, "bin\\DIn18599.msk"}));

// Tests that an installation directory under a skipped folder name skips
// every entry but the executables.
TEST_F(InstallPassTest, InstallationUnderSkippedFolderNameSkipsEveryOrdinaryEntry) {
  InstallProduct(fake, "D:\\Dokumente\\Kalmtor\\", false);
  dlg.m_strInstallDir = "D:\\Dokumente\\Kalmtor\\";
  g_bSkipDokumente = 1;
  const int exitCode = Run({{"bin\\Kalmtor.exe", Text("neu")}, {"Hilfe\\a.html", Text("hilfe")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(fake.files.Contents("D:\\Dokumente\\Kalmtor\\bin\\Kalmtor.exe"), "neu");
  EXPECT_FALSE(fake.files.Exists("D:\\Dokumente\\Kalmtor\\Hilfe\\a.html"));
}

// Tests that the in-use prompt comes again for as long as the executable is
// held and the user presses OK, and the pass then goes on.
TEST_F(InstallPassTest, InUsePromptIsRepeatedUntilTheExecutableIsFree) {
  const int token = fake.files.HoldOpen(kMainExe, platform::kGenericRead | platform::kGenericWrite, 0);
  int prompts = 0;
  AnswerBoxes("Kalmtor-Update", [&](const UiEvent&) {
    EXPECT_EQ(runState.CurrentPhase(), RunState::Phase::Copying);
    if (++prompts == 3) fake.files.Release(token);
    return platform::kIdOk;
  });
  const int exitCode = Run({{"bin\\Kalmtor.exe", Text("neu")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(prompts, 3);
  EXPECT_NE(fake.ui.Boxes()[0].text.find("Alle Kalmtorprogramme beenden"), std::string::npos);
  EXPECT_EQ(fake.files.Contents(kMainExe), "neu");
}

// Tests that a main executable that cannot be opened ends the pass before any write.
TEST_F(InstallPassTest, MainExecutableThatCannotBeOpenedAbortsBeforeWriting) {
  fake.files.InjectFault(FileOp::Open, kMainExe, platform::kErrorAccessDenied, 1);
  const int exitCode = Run({{"Hilfe\\a.html", Text("hilfe")}, {"bin\\Kalmtor.exe", Text("neu")}});
  ExpectAbort(exitCode, "Keine Berechtigung die Datei " + kMainExe + " zu \xF6""ffnen\n");
  ASSERT_EQ(BoxesWithCaption("Kalmtor-Update").size(), 1u);
  EXPECT_EQ(BoxesWithCaption("Kalmtor-Update")[0].text.find("Alle Kalmtorprogramme"), std::string::npos);
  EXPECT_EQ(fake.files.WriteCalls(), 0);
  ExpectExecutablesUntouched();
}

// Tests the wait: no file is touched and the copy has not begun while a
// product program runs; the notice is hidden when the wait is over.
TEST_F(InstallPassTest, FullUpdateWaitsForRunningProgramsBeforeCopying) {
  fake.processes.AddProcess({4711, "kalmtor.exe", true, true, 3});
  std::vector<RunState::Phase> copyingDuringWait;
  std::vector<std::size_t> logDuringWait;
  fake.system.OnSleep([&](std::uint64_t) {
    copyingDuringWait.push_back(runState.CurrentPhase());
    logDuringWait.push_back(fake.files.Log().size());
  });
  const int exitCode = Run({{"Hilfe\\a.html", Text("hilfe")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_GE(copyingDuringWait.size(), 2u);
  for (RunState::Phase phase : copyingDuringWait) EXPECT_EQ(phase, RunState::Phase::Waiting);
  for (std::size_t logSize : logDuringWait) EXPECT_EQ(logSize, 0u);
  EXPECT_EQ(fake.ui.LastVisibility(IDC_NOTICE), false);
  EXPECT_EQ(fake.files.Contents(kDir + "Hilfe\\a.html"), "hilfe");
}

// Tests that catalogue and CAD payloads neither wait, nor open the main
// executable, nor rename a staged executable.
struct KindCase {
  bool catalogue;
  bool cad;
};

class SmallPayloadTest : public InstallPassTest, public ::testing::WithParamInterface<KindCase> {};

// Tests that a catalogue or CAD payload neither waits, nor opens, nor renames.
TEST_P(SmallPayloadTest, NeitherWaitsNorOpensNorRenames) {
  dlg.m_bCatalogPayload = GetParam().catalogue;
  dlg.m_bCadSetup = GetParam().cad;
  // Runs for 50 looks, so a wrong wait ends the test instead of hanging it.
  fake.processes.AddProcess({4711, "KALMTOR.EXE", true, true, 50});
  fake.files.HoldOpen(kMainExe, platform::kGenericRead | platform::kGenericWrite, 0);
  const int exitCode = Run({{"WBKatalog\\WBKDaten.zip", Text("zip")}, {"bin\\Kalmtor.exe", Text("neu")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(fake.processes.Looks(), 0);
  EXPECT_TRUE(fake.system.Sleeps().empty());
  EXPECT_EQ(fake.ui.LastVisibility(IDC_NOTICE), false);
  // The pass shows nothing; a CAD payload then meets the version gate, the
  // installed main program's version being unknown here.
  EXPECT_EQ(fake.ui.Boxes().size(), GetParam().cad ? 1u : 0u);
  EXPECT_FALSE(Wrote(kMainExe));
  EXPECT_EQ(fake.files.Contents(kDir + "WBKatalog\\WBKDaten.zip"), "zip");
  EXPECT_EQ(fake.files.Contents(kMainStaging), "neu");
  EXPECT_EQ(fake.files.Contents(kMainExe), "old kalmtor");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SmallPayloadTest, ::testing::Values(KindCase{true, false}, KindCase{false, true}));

// Tests that a full update without one executable's entry keeps that
// installed executable, also next to a staging file left by an earlier run.
TEST_F(InstallPassTest, FullUpdateWithoutAnExecutableKeepsTheInstalledOne) {
  fake.files.AddFile(kMainStaging, "stale");
  const int exitCode = Run({{"bin\\Ostrel.exe", Text("neues ostrel")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(fake.files.Contents(kMainExe), "old kalmtor");
  EXPECT_EQ(fake.files.Contents(kMainStaging), "stale");
  EXPECT_EQ(fake.files.Contents(kSecondExe), "neues ostrel");
  EXPECT_TRUE(fake.ui.Boxes().empty());
}

// Tests the remaining aborts: message, exit code and what stays installed.
struct AbortCase {
  const char* name;
  std::function<void(fake::FakePlatform&)> arrange;
  std::string message;
  const char* mainContents;  // empty: the main executable is gone
};

class AbortTest : public InstallPassTest, public ::testing::WithParamInterface<AbortCase> {};

// Tests that each abort shows its message, ends with -1 and keeps what is installed.
TEST_P(AbortTest, ShowsTheMessageAndEndsWithMinusOne) {
  GetParam().arrange(fake);
  const int exitCode = Run({{"bin\\Kalmtor.exe", Text("neu")}, {"bin\\Ostrel.exe", Text("neu2")}});
  ExpectAbort(exitCode, GetParam().message);
  EXPECT_EQ(fake.files.Contents(kMainExe), GetParam().mainContents);
  EXPECT_EQ(fake.files.Contents(kSecondExe), "old ostrel");
}

INSTANTIATE_TEST_SUITE_P(
    Situations, AbortTest,
    ::testing::Values(
        AbortCase{"StagingNotCreated",
                  [](fake::FakePlatform& f) { f.files.InjectFault(FileOp::Open, kMainStaging, 5); },
                  "Die Datei " + kMainStaging + " konnte nicht erzeugt werden\nFehlerart: Zugriff verweigert\r\n",
                  "old kalmtor"},
        AbortCase{"StagingNotWritten",
                  [](fake::FakePlatform& f) { f.files.InjectFault(FileOp::Write, kSecondStaging, 112); },
                  "Die Datei " + kSecondStaging + " konnte nicht geschrieben werden\nFehlerart: Auf dem Datentr\xE4ger "
                  "ist nicht gen\xFCgend Speicherplatz vorhanden.\r\n",
                  "old kalmtor"},
        AbortCase{"StagingNotFlushed",
                  [](fake::FakePlatform& f) { f.files.InjectFault(FileOp::Flush, kSecondStaging, 112); },
                  "Die Datei " + kSecondStaging + " konnte nicht geschrieben werden\nFehlerart: Auf dem Datentr\xE4ger "
                  "ist nicht gen\xFCgend Speicherplatz vorhanden.\r\n",
                  "old kalmtor"},
        AbortCase{"MainNotRenamed",
                  [](fake::FakePlatform& f) { f.files.InjectFault(FileOp::Move, kMainStaging, 5); },
                  "Keine Berechtigung die Datei " + kMainStaging + " zu umzubennen\n", "old kalmtor"},
        AbortCase{"SecondNotMovedAside",
                  [](fake::FakePlatform& f) { f.files.InjectFault(FileOp::Move, kSecondExe, 5); },
                  "Keine Berechtigung die Datei " + kSecondStaging + " zu umzubennen\n", "old kalmtor"}),
    [](const ::testing::TestParamInfo<AbortCase>& info) { return info.param.name; });

// Tests the worker's one look at the registry: when the installation the
// start-up found is gone by the time the worker starts, the run ends as the
// start-up's does for no installation (its box, 1605), before anything is
// written.
struct GoneCase {
  const char* name;
  std::function<void(fake::FakePlatform&)> arrange;
};

class InstallationGoneTest : public InstallPassTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(InstallationGoneTest, EndsAsTheStartupDoesWithNothingWritten) {
  GetParam().arrange(fake);
  const int exitCode = Run({{"bin\\Kalmtor.exe", Text("neu")}, {"Daten\\a.dat", Text("a")}});
  EXPECT_EQ(exitCode, -1);
  ASSERT_TRUE(runState.WorkerDone());
  EXPECT_EQ(ExitCodeFor(runState.Outcome()), ExitCode::kNoInstallation);
  const std::vector<UiEvent> boxes = fake.ui.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, UiEvent::Kind::AppBox);
  EXPECT_EQ(boxes[0].text, kNoInstallationText);
  EXPECT_FALSE(fake.files.Exists(kDir + "Daten\\a.dat"));
  EXPECT_FALSE(fake.files.Exists(kMainStaging));
  EXPECT_FALSE(fake.files.Exists(JournalOf(kDir)));
}

INSTANTIATE_TEST_SUITE_P(
    Situations, InstallationGoneTest,
    ::testing::Values(
        GoneCase{"ValueEmptied", [](fake::FakePlatform& f) { f.registry.SetString(kAppPathsKey, "Path", ""); }},
        GoneCase{"ValueNamesAnotherFolder",
                 [](fake::FakePlatform& f) { f.registry.SetString(kAppPathsKey, "Path", "D:\\Kalmtor\\bin"); }},
        GoneCase{"KeyUnreadable",
                 [](fake::FakePlatform& f) { f.registry.InjectFault(fake::RegistryOp::Open, kAppPathsKey, 5); }}),
    [](const ::testing::TestParamInfo<GoneCase>& info) { return info.param.name; });

// Tests that a data file that cannot be flushed fails the run, unlike a
// failed write outside a bin folder, which passes the file over: its bytes
// may not be on the disk, and the done mark would let its backup go.
TEST_F(InstallPassTest, DataFileThatCannotBeFlushedFailsTheRun) {
  const std::string target = kDir + "Daten\\a.dat";
  fake.files.AddFile(target, "old a");
  fake.files.InjectFault(FileOp::Flush, target, platform::kErrorDiskFull);
  const int exitCode = Run({{"Daten\\a.dat", Text("new a")}, {"Daten\\b.dat", Text("new b")}});
  ExpectAbort(exitCode, "Die Datei " + target + " konnte nicht geschrieben werden\nFehlerart: " +
                            ErrorText(platform::kErrorDiskFull));
  EXPECT_EQ(fake.files.Contents(target), "old a");
  EXPECT_FALSE(fake.files.Exists(kDir + "Daten\\b.dat"));
  EXPECT_EQ(fake.files.OpenHandleCount(), 0);
}

// Tests the rename stage's retry prompt for an executable that cannot be
// moved aside: Cancel lets the rename fail, and the undo removes the
// staging file again.
TEST_F(InstallPassTest, UnmovableExecutableIsPromptedBeforeTheRenameFails) {
  fake.files.InjectFault(FileOp::Move, kMainExe, platform::kErrorAccessDenied);
  AnswerBoxes("Datei kopieren", [](const UiEvent&) { return platform::kIdCancel; });
  const int exitCode = Run({{"bin\\Kalmtor.exe", Text("neu")}});
  ExpectAbort(exitCode, "Keine Berechtigung die Datei " + kMainStaging + " zu umzubennen\n");
  const std::vector<UiEvent> boxes = fake.ui.Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].caption, "Datei kopieren");
  EXPECT_EQ(boxes[0].text, "Die Datei " + kMainExe + " konnte nicht gel\xF6scht werden\nFalls die Datei ge\xF6""ffnet "
                           "ist, bitte schlie\xDF""en.");
  EXPECT_EQ(fake.files.Contents(kMainExe), "old kalmtor");
  EXPECT_FALSE(fake.files.Exists(kMainStaging));
}

// Tests the path limits: a path longer than 259 characters, or a folder the
// system could not create (248 characters and more), refuses the whole
// update before any file is opened; paths at the limits are accepted.
struct PathLimitCase {
  const char* label;
  std::size_t dirLength;   // of the installation directory, with its backslash
  std::size_t nameLength;  // of the one entry's name
  std::size_t fileLength;  // of its last component
  bool refused;
  bool folderRefused;      // the folder part breaks the folder limit
};

class PathLimitTest : public InstallPassTest, public ::testing::WithParamInterface<PathLimitCase> {};

// Tests that a path over the limits refuses the update before any file is opened.
TEST_P(PathLimitTest, LongPathsAreRefusedBeforeAnythingIsWritten) {
  const PathLimitCase& c = GetParam();
  std::string dir = "C:\\";
  while (dir.size() < c.dirLength - 1) dir += (dir.size() % 50 == 0) ? '\\' : 'k';
  dir += '\\';
  ASSERT_EQ(dir.size(), c.dirLength);
  InstallProduct(fake, dir, false);
  dlg.m_strInstallDir = dir;
  // The name's folder part takes all of it but the last `fileLength` characters.
  const std::string folder = std::string(c.nameLength - c.fileLength - 1, 'd');
  const std::string name = folder + "\\" + std::string(c.fileLength, 'n');
  const int exitCode = Run({{name, Text("neu")}});
  if (c.refused) {
    const std::string tooLong = c.dirLength > 259 ? dir : c.folderRefused ? dir + folder : dir + name;
    const int limit = c.folderRefused ? 247 : 259;
    ExpectAbort(exitCode, "Der Pfad " + tooLong + " ist zu lang (" + std::to_string(tooLong.size()) +
                              " Zeichen, erlaubt sind h\xF6""chstens " + std::to_string(limit) +
                              ")!\nDas Update wurde abgebrochen, es wurde keine Datei ver\xE4ndert.");
    for (const std::string& line : fake.files.Log()) EXPECT_NE(line.rfind("open ", 0), 0u) << line;
    EXPECT_EQ(fake.files.Contents(dir + "bin\\Kalmtor.exe"), "old kalmtor");
  } else {
    ExpectSuccessfulEnd(exitCode);
    EXPECT_EQ(fake.files.Contents(dir + name), "neu");
  }
}

INSTANTIATE_TEST_SUITE_P(Lengths, PathLimitTest,
                         ::testing::Values(PathLimitCase{"TargetAtTheLimit", 170, 89, 80, false, false},
                                           PathLimitCase{"TargetOneOver", 170, 90, 80, true, false},
                                           PathLimitCase{"FolderAtTheLimit", 170, 89, 11, false, false},
                                           PathLimitCase{"FolderOneOver", 170, 89, 10, true, true},
                                           PathLimitCase{"FolderFarOverTargetAtTheLimit", 170, 89, 1, true, true},
                                           PathLimitCase{"DirectoryTooLong", 300, 5, 2, true, false}),
                         [](const ::testing::TestParamInfo<PathLimitCase>& info) { return info.param.label; });

// Tests the end of every run: posting the close is the worker's last touch.
// What the dialog would see at that moment (the run state, the events, the
// files) does not change afterwards, on success, after a reported failure
// and after an unexpected exception.
struct EndCase {
  const char* name;
  std::function<void(fake::FakePlatform&)> arrange;
  int exitCode;
};

class WorkerEndTest : public InstallPassTest, public ::testing::WithParamInterface<EndCase> {};

// Tests that nothing changes after the worker posts its close.
TEST_P(WorkerEndTest, NothingChangesAfterTheCloseIsPosted) {
  GetParam().arrange(fake);
  RunState::Phase phaseAtClose{};
  std::size_t eventsAtClose = 0, fileOpsAtClose = 0, handlesAtClose = 0;
  fake.ui.OnPostClose([&] {
    phaseAtClose = runState.CurrentPhase();
    eventsAtClose = fake.ui.Events().size();
    fileOpsAtClose = fake.files.Log().size();
    handlesAtClose = static_cast<std::size_t>(fake.files.OpenHandleCount());
  });
  const int exitCode = Run({{"Hilfe\\a.html", Text("hilfe")}, {"bin\\Kalmtor.exe", Text("neu")}});
  EXPECT_EQ(exitCode, GetParam().exitCode);
  ASSERT_EQ(fake.ui.ClosePosts(), 1);
  EXPECT_EQ(phaseAtClose, RunState::Phase::WorkerDone);
  EXPECT_EQ(runState.CurrentPhase(), RunState::Phase::WorkerDone);
  EXPECT_EQ(fake.ui.Events().size(), eventsAtClose);
  EXPECT_EQ(fake.files.Log().size(), fileOpsAtClose);
  EXPECT_EQ(fake.files.OpenHandleCount(), 0);
  EXPECT_EQ(handlesAtClose, 0u) << "a file was still open when the close was posted";
}

INSTANTIATE_TEST_SUITE_P(
    Ends, WorkerEndTest,
    ::testing::Values(
        EndCase{"Success", [](fake::FakePlatform&) {}, 0},
        EndCase{"ReportedFailure",
                [](fake::FakePlatform& f) { f.files.InjectFault(FileOp::Open, kMainStaging, 5); }, -1},
        EndCase{"UnexpectedException",
                [](fake::FakePlatform& f) {
                  f.ui.OnBox([](const UiEvent&) -> std::optional<int> { throw std::bad_alloc(); });
                  f.files.InjectFault(FileOp::Open, kDir + "Hilfe\\a.html", 5);
                },
                -1}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// Tests a close by the user while the worker waits for a running program:
// the close wins, the worker opens no file, shows nothing and posts nothing.
TEST_F(InstallPassTest, UserCloseDuringTheWaitEndsTheRunBeforeAnyFileIsOpened) {
  fake.processes.AddProcess({4711, "KALMTOR.EXE", true, true, 50});
  bool closed = false;
  fake.system.OnSleep([&](std::uint64_t) {
    if (!closed) closed = runState.RequestUserClose();
  });
  const int exitCode = Run({{"Hilfe\\a.html", Text("hilfe")}, {"bin\\Kalmtor.exe", Text("neu")}});
  EXPECT_TRUE(closed);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(runState.CurrentPhase(), RunState::Phase::ClosedByUser);
  EXPECT_TRUE(fake.files.Log().empty());
  EXPECT_TRUE(fake.ui.Boxes().empty());
  EXPECT_EQ(fake.ui.ClosePosts(), 0);
  ExpectExecutablesUntouched();
}

// Tests the other order: once the copy has started, a close by the user is
// refused and the run goes on to its own end.
TEST_F(InstallPassTest, UserCloseAfterTheCopyStartedIsRefused) {
  fake.files.InjectFault(FileOp::Write, kDir + "Hilfe\\a.html", platform::kErrorDiskFull, 1);
  std::vector<bool> closeAllowed;
  AnswerBoxes("Datei kopieren", [&](const UiEvent&) {
    closeAllowed.push_back(runState.RequestUserClose());
    return platform::kIdRetry;
  });
  const int exitCode = Run({{"Hilfe\\a.html", Text("hilfe")}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(closeAllowed, std::vector<bool>{false});
  EXPECT_EQ(fake.files.Contents(kDir + "Hilfe\\a.html"), "hilfe");
}

// Tests a write that fails after part of its piece reached the file (as on
// a network share): Retry goes on after those bytes, so the file equals the
// entry byte for byte and no byte is written twice.
class PartialWriteTest : public InstallPassTest, public ::testing::WithParamInterface<std::uint32_t> {};

// Tests that Retry goes on after the bytes that reached the file.
TEST_P(PartialWriteTest, RetryContinuesAfterTheBytesWritten) {
  const auto data = Bytes(150000, 5);
  const std::string target = kDir + "Daten\\gross.dat";
  fake.files.InjectFailingWrite(target, GetParam(), 59);
  AnswerBoxes("Datei kopieren", [](const UiEvent&) { return platform::kIdRetry; });
  const int exitCode = Run({{"Daten\\gross.dat", data}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(fake.files.Contents(target), AsString(data));
  EXPECT_EQ(BoxesWithCaption("Datei kopieren").size(), 1u);
  EXPECT_EQ(fake.ui.ProgressPositions().back(), 150000);
}

INSTANTIATE_TEST_SUITE_P(BytesBeforeTheFailure, PartialWriteTest, ::testing::Values(0u, 1u, 1000u, 65534u));

// Tests the free-space check: what the run needs (every file it writes in
// full, nothing for skipped entries) against the free space of the
// installation's volume.
struct SpaceCase {
  const char* name;
  std::uint64_t freeBytes;
  bool refused;
  std::uint64_t needed;
};

class FreeSpaceTest : public InstallPassTest, public ::testing::WithParamInterface<SpaceCase> {};

// Tests that a disk too small refuses the run before the first write.
TEST_P(FreeSpaceTest, RefusesTheRunBeforeTheFirstWriteWhenTheDiskIsTooSmall) {
  // Needed: every file in full, since the old ones stay as backups until
  // the end (500 + 300 + 50), nothing for the skipped one, 400 for the
  // staged executable.
  fake.files.AddFile(kDir + "Daten\\alt.dat", std::string(100, 'a'));
  fake.files.AddFile(kDir + "Daten\\kleiner.dat", std::string(900, 'k'));
  g_bSkipDokumente = 1;
  fake.files.SetFreeSpace(GetParam().freeBytes);
  const int exitCode = Run({{"Daten\\neu.dat", Bytes(500, 1)},
                            {"Daten\\alt.dat", Bytes(300, 2)},
                            {"Daten\\kleiner.dat", Bytes(50, 3)},
                            {"Dokumente\\x.pdf", Bytes(5000, 4)},
                            {"bin\\Kalmtor.exe", Bytes(400, 5)}});
  if (GetParam().refused) {
    ExpectAbort(exitCode, "Auf dem Laufwerk von " + kDir + " ist nicht genug Platz frei!\nBen\xF6tigt werden " +
                              std::to_string(GetParam().needed) + " Bytes, frei sind " +
                              std::to_string(GetParam().freeBytes) +
                              " Bytes.\nDas Update wurde abgebrochen, es wurde keine Datei ver\xE4ndert.");
    EXPECT_EQ(fake.files.WriteCalls(), 0);
    EXPECT_FALSE(Wrote(kDir + "Daten\\neu.dat"));
    ExpectExecutablesUntouched();
  } else {
    ExpectSuccessfulEnd(exitCode);
    EXPECT_EQ(fake.files.Contents(kMainExe), AsString(Bytes(400, 5)));
  }
}

INSTANTIATE_TEST_SUITE_P(Disks, FreeSpaceTest,
                         ::testing::Values(SpaceCase{"Enough", 1250 + 1000, false, 1250},
                                           SpaceCase{"OneByteShort", 1249, true, 1250},
                                           SpaceCase{"Empty", 0, true, 1250}),
                         [](const ::testing::TestParamInfo<SpaceCase>& info) { return info.param.name; });

// Tests that a volume whose free space the system cannot tell does not stop
// the update: the copy's own messages remain the guard.
TEST_F(InstallPassTest, UnknownFreeSpaceLetsTheUpdateGoOn) {
  fake.files.InjectFault(FileOp::FreeSpace, "", platform::kErrorAccessDenied);
  const int exitCode = Run({{"Daten\\neu.dat", Bytes(500, 1)}});
  ExpectSuccessfulEnd(exitCode);
  EXPECT_EQ(fake.files.Contents(kDir + "Daten\\neu.dat"), AsString(Bytes(500, 1)));
}

// Tests that the worker never waits on the window thread for progress while
// it copies, whatever the clock does: it sends the range and position 0
// before the first write, nothing during the writes, and the whole count
// after the last one; the dialog's timer shows the rest.
class ProgressSendTest : public InstallPassTest, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(ProgressSendTest, NothingIsSentDuringTheCopyAndTheLastPositionAtItsEnd) {
  fake.system.SetTickStep(GetParam());
  const std::uint32_t total = 40 * kWriteChunkSize + 17;
  std::vector<std::size_t> sendsAtWrites;
  fake.files.OnWrite([&] { sendsAtWrites.push_back(fake.ui.EventsOf({UiEvent::Kind::Send}).size()); });
  const int exitCode = Run({{"Daten\\gross.dat", Bytes(total - 100, 1)}, {"bin\\Kalmtor.exe", Bytes(100, 2)}});
  ExpectSuccessfulEnd(exitCode);
  // The journal before the bar is set up, 41 writes of the copy, each with
  // only the range and position 0 sent before it, then the journal's done
  // mark after the last position.
  std::vector<std::size_t> expected(43, 2);
  expected.front() = 0;
  expected.back() = 3;
  EXPECT_EQ(sendsAtWrites, expected);
  const std::vector<UiEvent> sends = fake.ui.EventsOf({UiEvent::Kind::Send});
  ASSERT_EQ(sends.size(), 3u);
  EXPECT_EQ(sends[0].message, platform::kPbmSetRange32);
  EXPECT_EQ(fake.ui.ProgressPositions(), (std::vector<std::intptr_t>{0, total}));
  EXPECT_EQ(runState.progress.Published(), total);
}

INSTANTIATE_TEST_SUITE_P(Clocks, ProgressSendTest, ::testing::Values(0u, 10u, 60u));

// Tests that no box of the pass stands over a stale bar: right before the
// first box, whichever it is, the worker has set the position of every byte
// written so far, its first position since 0.
struct BoxCase {
  const char* name;
  std::function<void(fake::FakeFileSystem&, const std::string& secondTarget)> fault;
  std::intptr_t written;  // before the failing entry
};

class PositionBeforeBoxTest : public InstallPassTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(PositionBeforeBoxTest, TheBarShowsEveryByteWrittenWhenTheBoxOpens) {
  fake.system.SetTickStep(0);
  const std::string second = kDir + "Daten\\b.dat";
  GetParam().fault(fake.files, second);
  Run({{"Daten\\a.dat", Bytes(1000, 1)}, {"Daten\\b.dat", Bytes(2000, 2)}, {"bin\\Kalmtor.exe", Bytes(30, 3)}});
  const auto& events = fake.ui.Events();
  const auto box = std::find_if(events.begin(), events.end(), [](const UiEvent& e) {
    return e.kind == UiEvent::Kind::DialogBox || e.kind == UiEvent::Kind::AppBox;
  });
  ASSERT_NE(box, events.end());
  std::vector<std::intptr_t> positionsBeforeTheBox;
  for (auto event = events.begin(); event != box; ++event)
    if (event->kind == UiEvent::Kind::Send && event->message == platform::kPbmSetPos)
      positionsBeforeTheBox.push_back(static_cast<std::intptr_t>(event->wParam));
  EXPECT_EQ(positionsBeforeTheBox, (std::vector<std::intptr_t>{0, GetParam().written}));
  EXPECT_EQ((box - 1)->kind, UiEvent::Kind::Send);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, PositionBeforeBoxTest,
    ::testing::Values(
        BoxCase{"WriteRetryPrompt",
                [](fake::FakeFileSystem& files, const std::string& b) {
                  files.InjectFault(FileOp::Write, b, platform::kErrorDiskFull, 1);
                },
                1000},
        BoxCase{"DeletePrompt",
                [](fake::FakeFileSystem& files, const std::string& b) {
                  files.AddFile(b, "alt");
                  files.HoldOpen(b, platform::kGenericRead, 0);
                },
                1000},
        BoxCase{"CreationErrorBox",
                [](fake::FakeFileSystem& files, const std::string& b) {
                  files.InjectFault(FileOp::Open, b, platform::kErrorAccessDenied);
                },
                1000},
        BoxCase{"StagingAbort",
                [](fake::FakeFileSystem& files, const std::string&) {
                  files.InjectFault(FileOp::Write, kMainStaging, platform::kErrorDiskFull);
                },
                3000}),
    [](const auto& info) { return std::string(info.param.name); });

// Tests that a file in a folder this run created is created straight away,
// without the probe of MakeWritable and without the delete, which could
// only report it missing; a file absent from a folder that existed needs no
// delete either, an old file that is writable as it is needs no probe, a
// read-only one still loses its flag, and a file written twice ends with its
// later data.
TEST_F(InstallPassTest, FilesInAFolderThisRunCreatedSkipTheProbeAndTheDelete) {
  const std::string folder = kDir + "Neu";
  fake.files.AddDirectory(kDir + "Alt");
  fake.files.AddFile(kDir + "Alt\\d.txt", "alt");
  fake.files.AddFile(kDir + "Alt\\e.txt", "alt", platform::kAttributeReadOnly);
  const int exitCode = Run({{"Neu\\a.txt", Text("a")},
                            {"Neu\\b.txt", Text("b")},
                            {"Neu\\a.txt", Text("A")},
                            {"Alt\\c.txt", Text("c")},
                            {"Alt\\d.txt", Text("d")},
                            {"Alt\\e.txt", Text("e")}});
  ExpectSuccessfulEnd(exitCode);
  const auto& log = fake.files.Log();
  const auto calls = [&log](const std::string& call) { return std::count(log.begin(), log.end(), call); };
  const std::string inNewFolder = folder + "\\b.txt";
  EXPECT_EQ(calls("open " + inNewFolder), 1) << "opened only to be created";
  EXPECT_EQ(calls("getattr " + inNewFolder), 0);
  EXPECT_EQ(calls("delete " + inNewFolder), 0);
  EXPECT_EQ(calls("delete " + kDir + "Alt\\c.txt"), 0);
  EXPECT_EQ(fake.files.Contents(folder + "\\a.txt"), "A");
  EXPECT_EQ(fake.files.Contents(inNewFolder), "b");
  EXPECT_EQ(fake.files.Contents(kDir + "Alt\\c.txt"), "c");
  EXPECT_EQ(calls("open " + kDir + "Alt\\d.txt"), 1) << "no probe for a writable old file";
  EXPECT_EQ(fake.files.Contents(kDir + "Alt\\d.txt"), "d");
  EXPECT_EQ(fake.files.Attributes(kDir + "Alt\\e.txt"), platform::kAttributeNormal);
  EXPECT_EQ(fake.files.Contents(kDir + "Alt\\e.txt"), "e");
}

}  // namespace
