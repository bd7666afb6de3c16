// The look at one file before the Updater sets it aside, copies it or reads
// it for a patch: what it refuses, on a system with the quick calls and on
// one with Facts alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/fake/FakeFileSystem.h"
#include "undo/PlainFolders.h"

namespace {

const std::string kFile = "C:\\Programme\\Kalmtor\\Daten\\a.dat";

bool Called(const fake::FakeFileSystem& files, const std::string& op) {
  const auto& log = files.Log();
  return std::any_of(log.begin(), log.end(), [&](const std::string& call) { return call.rfind(op, 0) == 0; });
}

// Tests that a plain file of one name passes and a reparse point or a second
// name is refused, both through the quick calls (Facts, slow under Wine, not
// asked) and, where the system lacks them, through Facts.
TEST(PlainFoldersTest, ChecksAFileWithTheQuickCallsOrWithFacts) {
  struct Case {
    const char* label;
    std::function<void(fake::FakeFileSystem&)> plant;
    const char* refusal;  // after the path; empty: passes
  };
  const Case cases[] = {
      {"plain file", [](fake::FakeFileSystem&) {}, ""},
      {"second name", [](fake::FakeFileSystem& f) { f.SetLinks(kFile, 2); }, " hat einen weiteren Namen (Hardlink)"},
      {"reparse point", [](fake::FakeFileSystem& f) { f.MakeReparsePoint(kFile); },
       " ist eine Verkn\xFCpfung (Link) auf einen anderen Ort"},
  };
  for (const bool quick : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + (quick ? ", quick calls" : ", Facts alone"));
      fake::FakeFileSystem files;
      files.AddFile(kFile, "data");
      c.plant(files);
      if (!quick) {
        files.InjectFault(fake::FileOp::HandleAttributes, "", platform::kErrorProcNotFound);
        files.InjectFault(fake::FileOp::SizeAndLinks, "", platform::kErrorProcNotFound);
      }
      PlainFolders folders(files);
      const LinkCheck check = folders.CheckFile(kFile);
      EXPECT_EQ(check.error, platform::kErrorSuccess);
      EXPECT_EQ(check.refusal, *c.refusal ? kFile + c.refusal : "");
      EXPECT_EQ(Called(files, "facts "), !quick);
    }
  }
}

// Tests that a quick call failing for another reason than its absence is no
// pass: the file is refused as not to be checked, whatever Facts would say.
TEST(PlainFoldersTest, QuickCallThatFailsRefuses) {
  for (const fake::FileOp op : {fake::FileOp::HandleAttributes, fake::FileOp::SizeAndLinks}) {
    fake::FakeFileSystem files;
    files.AddFile(kFile, "data");
    files.InjectFault(op, kFile, platform::kErrorAccessDenied);
    PlainFolders folders(files);
    EXPECT_EQ(folders.CheckFile(kFile).refusal, kFile + " ist nicht zu pr\xFC" "fen (Fehler 5)");
  }
}

}  // namespace
