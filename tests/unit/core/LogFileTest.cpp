#include "core/LogFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/fake/FakePlatform.h"

namespace {

using fake::FileOp;

const std::string kFolder = "C:\\Temp";
const std::string kLog = kFolder + "\\QuentaUpdate.log";
const std::string kUpdaterLog = "2024-05-03 14:05:09.000 Start: QuentaUpdate 18.17.2.5, C:\\Quenta\\x.exe\r\n";
const std::string kForeign = "@echo off\r\nrem not a log\r\n";

// Tests each way a path from the command line is refused: the path (or
// what the handle shows) is named in the problem, nothing is made, and an
// existing file stays byte for byte as it was.
struct RefusedCase {
  const char* name;
  std::string path;
  std::function<void(fake::FakeFileSystem&, const std::string&)> arrange;
  const char* problem;  // a part of the German reason
};

class LogFileRefusalTest : public ::testing::TestWithParam<RefusedCase> {
 protected:
  void SetUp() override { fake.files.AddDirectory(kFolder); }
  fake::FakePlatform fake;
};

// Tests that the log refuses the path and leaves the file system as it was.
TEST_P(LogFileRefusalTest, RefusesAndChangesNothing) {
  const RefusedCase& c = GetParam();
  c.arrange(fake.files, c.path);
  const std::vector<std::string> before = fake.files.Files();
  const std::string contents = fake.files.Contents(c.path);
  const LogFileOpen opened = OpenLogFile(fake.files, c.path);
  EXPECT_EQ(opened.file, nullptr);
  EXPECT_NE(opened.problem.find(c.problem), std::string::npos) << opened.problem;
  EXPECT_EQ(fake.files.Files(), before);
  EXPECT_EQ(fake.files.Contents(c.path), contents);
}

void Nothing(fake::FakeFileSystem&, const std::string&) {}

INSTANTIATE_TEST_SUITE_P(
    Paths, LogFileRefusalTest,
    ::testing::Values(
        RefusedCase{"BatchFile", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp\\x.bat", Nothing,
                    "endet nicht auf .log oder .txt"},
        RefusedCase{"NoExtension", kFolder + "\\QuentaUpdate", Nothing, "endet nicht auf .log oder .txt"},
        RefusedCase{"ForeignFile", kFolder + "\\daten.txt",
                    [](fake::FakeFileSystem& f, const std::string& p) { f.AddFile(p, kForeign); },
                    "kein Protokoll des Updaters"},
        RefusedCase{"EmptyFile", kFolder + "\\leer.log",
                    [](fake::FakeFileSystem& f, const std::string& p) { f.AddFile(p, ""); },
                    "kein Protokoll des Updaters"},
        RefusedCase{"HardLinkToALog", kLog,
                    [](fake::FakeFileSystem& f, const std::string& p) {
                      f.AddFile(p, kUpdaterLog);
                      f.SetLinks(p, 2);
                    },
                    "harter Link"},
        RefusedCase{"SymbolicLink", kLog,
                    [](fake::FakeFileSystem& f, const std::string& p) {
                      f.AddFile(p, kUpdaterLog);
                      f.MakeReparsePoint(p);
                    },
                    "Analysepunkt"},
        RefusedCase{"Device", kFolder + "\\geraet.log",
                    [](fake::FakeFileSystem& f, const std::string& p) { f.AddDevice(p); }, "Gerät oder Pipe"},
        RefusedCase{"DeviceName", kFolder + "\\NUL.log", Nothing, "Name eines Geräts"},
        RefusedCase{"SerialPortName", kFolder + "\\com1.txt", Nothing, "Name eines Geräts"},
        RefusedCase{"DevicePath", "\\\\.\\C:\\x.log", Nothing, "Geräte- oder Objektpfad"},
        RefusedCase{"LongPathPrefix", "\\\\?\\C:\\Temp\\x.log", Nothing, "Geräte- oder Objektpfad"},
        RefusedCase{"MissingFolder", "C:\\Fehlt\\x.log", Nothing, "der Ordner fehlt"},
        // A link anywhere among the folders, as a junction to system32 would be.
        RefusedCase{"LinkedFolder", kFolder + "\\Logs\\x.log",
                    [](fake::FakeFileSystem& f, const std::string&) {
                      f.AddDirectory(kFolder + "\\Logs");
                      f.MakeReparsePoint(kFolder + "\\Logs");
                    },
                    "C:\\Temp\\Logs ist eine Verknüpfung"},
        RefusedCase{"LinkedOuterFolder", kFolder + "\\a\\b\\x.log",
                    [](fake::FakeFileSystem& f, const std::string&) {
                      f.AddDirectory(kFolder + "\\a\\b");
                      f.MakeReparsePoint(kFolder);
                    },
                    "C:\\Temp ist eine Verknüpfung"},
        RefusedCase{"RelativePath", "Logs\\x.log", Nothing, "kein vollständiger Pfad"},
        RefusedCase{"DriveRelativePath", "C:x.log", Nothing, "kein vollständiger Pfad"},
        RefusedCase{"UpLevel", kFolder + "\\..\\Windows\\x.log", Nothing, ". oder .."},
        RefusedCase{"FullLogWithAForeignFileAside", kLog,
                    [](fake::FakeFileSystem& f, const std::string& p) {
                      std::string full = kUpdaterLog;
                      full.resize(kLogRestartBytes + 1, 'x');
                      f.AddFile(p, full);
                      f.AddFile(AsideLogPath(p), kForeign);
                    },
                    "kein Protokoll des Updaters"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.files.AddDirectory(kFolder); }

  void Append(const LogFileOpen& opened, const std::string& text) {
    ASSERT_NE(opened.file, nullptr) << opened.problem;
    std::uint32_t written = 0;
    EXPECT_EQ(opened.file->Write(text.data(), static_cast<std::uint32_t>(text.size()), written), 0u);
  }

  fake::FakePlatform fake;
};

// Tests that a missing log is made with CREATE_NEW and an Updater log is
// appended to.
TEST_F(LogFileTest, MakesANewLogOrAppendsToAnUpdaterLog) {
  Append(OpenLogFile(fake.files, kLog), kUpdaterLog);
  Append(OpenLogFile(fake.files, kLog), "zwei\r\n");
  EXPECT_EQ(fake.files.Contents(kLog), kUpdaterLog + "zwei\r\n");
}

// Tests that each folder of the path is held while the log is opened and
// let go afterwards, only the log itself staying open.
TEST_F(LogFileTest, HoldsItsFoldersOnlyWhileOpening) {
  fake.files.AddDirectory(kFolder + "\\a\\b");
  const LogFileOpen opened = OpenLogFile(fake.files, kFolder + "\\a\\b\\x.log");
  ASSERT_NE(opened.file, nullptr) << opened.problem;
  EXPECT_EQ(fake.files.OpenHandleCount(), 1);
  std::vector<std::string> holds;
  for (const std::string& call : fake.files.Log())
    if (call.rfind("openfolder ", 0) == 0) holds.push_back(call);
  EXPECT_EQ(holds, (std::vector<std::string>{"openfolder C:\\Temp", "openfolder C:\\Temp\\a",
                                             "openfolder C:\\Temp\\a\\b"}));
}

// Tests that a log past 1 MB is renamed aside, an older aside log deleted
// first, and the new one made empty.
TEST_F(LogFileTest, FullLogIsRenamedAside) {
  std::string full = kUpdaterLog;
  full.resize(kLogRestartBytes + 1, 'x');
  fake.files.AddFile(kLog, full);
  fake.files.AddFile(AsideLogPath(kLog), kUpdaterLog);
  Append(OpenLogFile(fake.files, kLog), kUpdaterLog);
  EXPECT_EQ(fake.files.Contents(kLog), kUpdaterLog);
  EXPECT_EQ(fake.files.Contents(kFolder + "\\QuentaUpdate.alt.log"), full);
}

// Tests that a file planted between the look and the making is not written
// through: the making fails instead of opening it.
TEST_F(LogFileTest, FilePlantedAfterTheLookIsNotOpened) {
  fake.files.InjectFault(FileOp::Open, kLog, platform::kErrorFileNotFound, 1);
  fake.files.AddFile(kLog, kForeign);
  const LogFileOpen opened = OpenLogFile(fake.files, kLog);
  EXPECT_EQ(opened.file, nullptr);
  EXPECT_EQ(fake.files.Contents(kLog), kForeign);
}

// Tests the start an Updater log must show.
TEST(UpdaterLogStartTest, NeedsTheTimeStampAndTheStartWords) {
  EXPECT_TRUE(IsUpdaterLogStart(kUpdaterLog));
  EXPECT_FALSE(IsUpdaterLogStart("2024-05-03 14:05:09.000 Start: Quenta"));
  EXPECT_FALSE(IsUpdaterLogStart("2024-05-03 14:05:09.000 Ende: QuentaUpdate 1"));
  EXPECT_FALSE(IsUpdaterLogStart("2024-05-0X 14:05:09.000 Start: QuentaUpdate 1"));
  EXPECT_FALSE(IsUpdaterLogStart("echo 2024-05-03 14:05:09.000 Start: QuentaUpdate 1"));
}

}  // namespace
