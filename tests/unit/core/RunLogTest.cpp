#include "core/RunLog.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/fake/FakePlatform.h"

namespace {

using fake::FileOp;

const std::string kPath = "C:\\Temp\\QuentaUpdate.log";
const std::string kStamp = "2024-05-03 14:05:09.000 ";

class RunLogTest : public ::testing::Test {
 protected:
  void SetUp() override { fake.files.AddDirectory("C:\\Temp"); }

  int Opens() const {
    int count = 0;
    for (const std::string& call : fake.files.Log()) count += call == "open " + kPath ? 1 : 0;
    return count;
  }

  fake::FakePlatform fake;
};

// Tests one line: the time stamp to the millisecond, the code page 1252
// text in UTF-8 (the euro sign, umlauts, a byte the code page leaves
// unused), control characters spelled out so a box text stays one line.
TEST_F(RunLogTest, WritesStampedUtf8Lines) {
  fake.system.SetLocalTime({2024, 12, 2, 31, 23, 59, 58, 7});
  RunLog log(fake.files, fake.system, kPath);
  log.Write("Preis 5\x80, f\xFCr \xC4nderungen\x81\nZeile\r\n\tTab\x01");
  log.Flush();
  EXPECT_EQ(fake.files.Contents(kPath),
            "2024-12-31 23:59:58.007 Preis 5\xE2\x82\xAC, f\xC3\xBCr \xC3\x84nderungen\xC2\x81\\nZeile\\r\\n\\tTab\\x01"
            "\r\n");
}

// Tests that a log is appended to run after run, and renamed aside and
// started anew at the first flush of a run once it has passed 1 MB; within
// a run it only grows.
struct RestartCase {
  const char* name;
  std::size_t oldBytes;
  bool kept;
};

class RunLogRestartTest : public RunLogTest, public ::testing::WithParamInterface<RestartCase> {};

// Tests that the log is appended to run after run and started anew once past 1 MB.
TEST_P(RunLogRestartTest, AppendsOrStartsAnew) {
  std::string old = kStamp + "Start: QuentaUpdate 1.0.0.0, C:\\Quenta\\QuentaUpdate.exe\r\n";
  old.resize(GetParam().oldBytes, 'x');
  fake.files.AddFile(kPath, old);
  RunLog log(fake.files, fake.system, kPath);
  log.Write("eins");
  log.Flush();
  log.Write("zwei");
  log.Close();
  const std::string lines = kStamp + "eins\r\n" + kStamp + "zwei\r\n";
  EXPECT_EQ(fake.files.Contents(kPath), GetParam().kept ? old + lines : lines);
  EXPECT_EQ(fake.files.Contents(AsideLogPath(kPath)), GetParam().kept ? "" : old);
}

INSTANTIATE_TEST_SUITE_P(Sizes, RunLogRestartTest,
                         ::testing::Values(RestartCase{"Small", 100, true},
                                           RestartCase{"ExactlyOneMegabyte", kLogRestartBytes, true},
                                           RestartCase{"PastOneMegabyte", kLogRestartBytes + 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests that a log that cannot be written is given up after its first try:
// no error, no second attempt, nothing kept in memory.
TEST_F(RunLogTest, UnwritableLogIsGivenUpAtOnce) {
  fake.files.InjectFault(FileOp::Open, kPath, platform::kErrorAccessDenied);
  RunLog log(fake.files, fake.system, kPath);
  log.Write("eins");
  log.Flush();
  log.Write("zwei");
  log.Flush();
  log.Close();
  EXPECT_EQ(Opens(), 1);
  EXPECT_FALSE(fake.files.Exists(kPath));
}

// Tests that lines stay in memory until a flush, but many lines are written
// without waiting for one, so memory stays small in a long run.
TEST_F(RunLogTest, KeepsLinesUntilAFlushOrUntilManyHaveGathered) {
  RunLog log(fake.files, fake.system, kPath);
  log.Write("eins");
  EXPECT_EQ(Opens(), 0);
  const std::string event(1000, 'y');
  for (std::size_t i = 0; i < kLogFlushBytes / event.size(); ++i) log.Write(event);
  EXPECT_TRUE(fake.files.Exists(kPath));
  EXPECT_EQ(fake.files.Contents(kPath).rfind(kStamp + "eins\r\n", 0), 0u);
}

// Tests that a line logged a second after the oldest one kept carries them
// all into the file (a killed run's log shows how far it got), and that the
// turn of midnight counts as a second gone.
TEST_F(RunLogTest, KeptLinesReachTheFileWithinASecond) {
  struct Step {
    std::uint16_t hour, minute, second, milliseconds;
    bool written;  // the file holds every line so far
  };
  const Step steps[] = {{14, 5, 9, 0, false},     {14, 5, 9, 999, false}, {14, 5, 10, 0, true},
                        {23, 59, 59, 900, false}, {0, 0, 0, 100, true}};
  RunLog log(fake.files, fake.system, kPath);
  int lines = 0;
  for (const Step& step : steps) {
    fake.system.SetLocalTime({2024, 5, 5, 3, step.hour, step.minute, step.second, step.milliseconds});
    log.Write("Zeile " + std::to_string(++lines));
    const std::string file = fake.files.Exists(kPath) ? fake.files.Contents(kPath) : std::string();
    const bool all = file.find("Zeile " + std::to_string(lines) + "\r\n") != std::string::npos;
    EXPECT_EQ(all, step.written) << "line " << lines;
  }
}

// Tests that an empty path keeps no log at all: no file, not even the clock.
TEST_F(RunLogTest, EmptyPathKeepsNothing) {
  RunLog log(fake.files, fake.system, "");
  log.Write("eins");
  log.Close();
  EXPECT_TRUE(fake.files.Log().empty());
  EXPECT_EQ(fake.system.LocalTimeReads(), 0);
}

// Tests that the lines of two threads arrive whole, each thread's in its
// own order, and that nothing is written after Close.
TEST_F(RunLogTest, LinesOfTwoThreadsStayWhole) {
  RunLog log(fake.files, fake.system, kPath);
  auto writer = [&log](char which) {
    for (int i = 0; i < 2000; ++i) log.Format("%c %04d", which, i);
  };
  std::thread first(writer, 'a');
  std::thread second(writer, 'b');
  first.join();
  second.join();
  log.Close();
  log.Write("danach");
  log.Flush();
  const std::string text = fake.files.Contents(kPath);
  int next[2] = {0, 0};
  std::size_t start = 0;
  int lines = 0;
  for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
    const std::string line = text.substr(start, end - start);
    ASSERT_EQ(line.size(), kStamp.size() + 6) << line;
    const int which = line[kStamp.size()] == 'a' ? 0 : 1;
    EXPECT_EQ(std::stoi(line.substr(kStamp.size() + 2)), next[which]++);
    start = end + 2;
    ++lines;
  }
  EXPECT_EQ(lines, 4000);
  EXPECT_EQ(start, text.size());
}

// Tests the default place: %TEMP%\QuentaUpdate.log; no log without a usable
// TEMP.
struct DefaultPathCase {
  const char* name;
  std::string temp;  // empty: not set
  std::string path;
};

class DefaultLogPathTest : public ::testing::TestWithParam<DefaultPathCase> {};

// Tests that the default log is %TEMP%\QuentaUpdate.log, and none without a usable TEMP.
TEST_P(DefaultLogPathTest, FollowsTemp) {
  fake::FakePlatform fake;
  if (!GetParam().temp.empty()) fake.system.SetEnvironment("TEMP", GetParam().temp);
  EXPECT_EQ(DefaultLogPath(fake.system), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Temps, DefaultLogPathTest,
    ::testing::Values(
        DefaultPathCase{"Plain", "C:\\Users\\anna\\AppData\\Local\\Temp",
                        "C:\\Users\\anna\\AppData\\Local\\Temp\\QuentaUpdate.log"},
        DefaultPathCase{"TrailingBackslash", "C:\\Temp\\", "C:\\Temp\\QuentaUpdate.log"},
        DefaultPathCase{"NotSet", "", ""},
        DefaultPathCase{"OnlyBackslashes", "\\\\", ""},
        DefaultPathCase{"TooLong", "C:\\" + std::string(300, 'T'), ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
