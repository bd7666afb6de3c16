#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/UpdatePlan.h"

namespace {

struct CommandLineCase {
  const char* commandLine;
  bool matches;
};

class CheckAdminSwitchTest : public testing::TestWithParam<CommandLineCase> {};

// Tests that the switch is found in any letter case anywhere in the whole
// command line, and only when all ten letters are there in order.
TEST_P(CheckAdminSwitchTest, MatchesOnTheUpperCasedWholeLine) {
  EXPECT_EQ(HasCheckAdminSwitch(GetParam().commandLine), GetParam().matches) << GetParam().commandLine;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckAdminSwitchTest,
    testing::Values(
        CommandLineCase{"\"C:\\Quenta\\QuentaUpdate.exe\" CHECKADMIN", true},
        CommandLineCase{"\"C:\\Quenta\\QuentaUpdate.exe\" checkadmin", true},
        CommandLineCase{"\"C:\\Quenta\\QuentaUpdate.exe\" CheckAdmin", true},
        CommandLineCase{"QuentaUpdate.exe /noCHECKADMINplease", true},     // inside a longer argument
        CommandLineCase{"\"C:\\checkadmin\\QuentaUpdate.exe\"", true},     // inside the program's own path
        CommandLineCase{"QuentaUpdate.exe -x checkADMIN", true},
        CommandLineCase{"\"C:\\Quenta\\QuentaUpdate.exe\"", false},
        CommandLineCase{"", false},
        CommandLineCase{"QuentaUpdate.exe CHECK ADMIN", false},           // split by a blank
        CommandLineCase{"QuentaUpdate.exe CHECKADMI", false},             // one letter short
        CommandLineCase{"QuentaUpdate.exe \xC4" "CHECKADMIN\xFC", true},  // code page 1252 bytes around it
        CommandLineCase{"QuentaUpdate.exe CHECK\xC4" "DMIN", false}));    // "Ä" is not "A"

// Tests that the switches of an unattended run are whole tokens in any
// letter case, that quotes group a path with blanks, that unknown tokens and
// malformed values leave the defaults, and that the program's own path is
// never taken for a switch.
struct RunOptionsCase {
  const char* name;
  const char* commandLine;
  bool silent;
  const char* logPath;
  std::uint32_t waitSeconds;
  bool cadReplace;
};

class RunOptionsTest : public testing::TestWithParam<RunOptionsCase> {};

// Tests that the switches are whole tokens in any letter case, paths quoted or not.
TEST_P(RunOptionsTest, ParsesWholeTokens) {
  const RunOptionsCase& c = GetParam();
  const RunOptions options = ParseRunOptions(c.commandLine);
  EXPECT_EQ(options.silent, c.silent);
  EXPECT_EQ(options.logPath, c.logPath);
  EXPECT_EQ(options.waitSeconds, c.waitSeconds);
  EXPECT_EQ(options.cadReplace, c.cadReplace);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunOptionsTest,
    testing::Values(
        RunOptionsCase{"None", "\"C:\\Quenta\\QuentaUpdate.exe\"", false, "", 600, false},
        RunOptionsCase{"All", "QuentaUpdate.exe /S /LOG=C:\\x.log /WAIT=30 /CADREPLACE", true, "C:\\x.log", 30, true},
        RunOptionsCase{"AnyLetterCase", "QuentaUpdate.exe /s /log=C:\\x.log /wait=5 /CadReplace", true, "C:\\x.log", 5,
                       true},
        RunOptionsCase{"QuotedValue", "QuentaUpdate.exe /LOG=\"C:\\Mein Log\\x.log\" /S", true,
                       "C:\\Mein Log\\x.log", 600, false},
        RunOptionsCase{"QuotedToken", "QuentaUpdate.exe \"/LOG=C:\\Mein Log\\x.log\"", false, "C:\\Mein Log\\x.log",
                       600, false},
        RunOptionsCase{"TabsAndRuns", "QuentaUpdate.exe\t /S  \t/WAIT=0", true, "", 0, false},
        RunOptionsCase{"PartOfAToken", "QuentaUpdate.exe /Silent /SS --S S /S2 x/S /quiett /q -quiet", false, "",
                       600, false},
        RunOptionsCase{"SilentLower", "QuentaUpdate.exe /s", true, "", 600, false},
        RunOptionsCase{"SilentDash", "QuentaUpdate.exe -S", true, "", 600, false},
        RunOptionsCase{"SilentDashLower", "QuentaUpdate.exe -s", true, "", 600, false},
        RunOptionsCase{"SilentQuiet", "QuentaUpdate.exe /quiet", true, "", 600, false},
        RunOptionsCase{"SilentQuietUpper", "QuentaUpdate.exe /QUIET", true, "", 600, false},
        RunOptionsCase{"SilentQn", "QuentaUpdate.exe /qn", true, "", 600, false},
        RunOptionsCase{"SilentQnMixed", "QuentaUpdate.exe /Qn", true, "", 600, false},
        RunOptionsCase{"LastWaitBeatsABadOne", "QuentaUpdate.exe /WAIT=x /WAIT=5", false, "", 5, false},
        RunOptionsCase{"WaitWithLeadingZeros", "QuentaUpdate.exe /WAIT=0000000600", false, "", 600, false},
        RunOptionsCase{"WaitOfZeros", "QuentaUpdate.exe /WAIT=000", false, "", 0, false},
        RunOptionsCase{"WaitOneDayManyZeros", "QuentaUpdate.exe /WAIT=000000000086400", false, "", 86400, false},
        RunOptionsCase{"OwnPathIsNoSwitch", "/S", false, "", 600, false},
        RunOptionsCase{"UnknownTokensIgnored", "QuentaUpdate.exe CHECKADMIN /X=1 /S", true, "", 600, false},
        RunOptionsCase{"EmptyLogKeepsTheDefault", "QuentaUpdate.exe /LOG= /LOG=\"\"", false, "", 600, false},
        RunOptionsCase{"WaitNotANumber", "QuentaUpdate.exe /WAIT=abc /WAIT=-1 /WAIT=1e3 /WAIT=", false, "", 600, false},
        RunOptionsCase{"WaitTooLong", "QuentaUpdate.exe /WAIT=1234567890", false, "", 600, false},
        RunOptionsCase{"WaitOneDay", "QuentaUpdate.exe /WAIT=86400", false, "", 86400, false},
        RunOptionsCase{"WaitPastADay", "QuentaUpdate.exe /WAIT=86401", false, "", 600, false},
        RunOptionsCase{"LastOneCounts", "QuentaUpdate.exe /WAIT=1 /WAIT=2 /LOG=a /LOG=b", false, "b", 2, false},
        RunOptionsCase{"Umlauts", "QuentaUpdate.exe /LOG=C:\\\xC4nderung.log", false, "C:\\\xC4nderung.log", 600,
                       false}),
    [](const testing::TestParamInfo<RunOptionsCase>& info) { return std::string(info.param.name); });

// Tests that the old switch keeps its substring test beside the new ones: a
// silent run's command line still carries it, and a quoted path hides it
// from nobody.
TEST(CheckAdminSwitch, StaysASubstringTestBesideTheNewSwitches) {
  EXPECT_TRUE(HasCheckAdminSwitch("QuentaUpdate.exe /S /LOG=\"C:\\checkadmin\\x.log\""));
  EXPECT_FALSE(ParseRunOptions("QuentaUpdate.exe CHECKADMIN").silent);
}

// Tests that text after an embedded NUL still counts: the match runs over the
// whole line it is given, not up to the first zero byte.
TEST(CheckAdminSwitch, SearchesTheWholeGivenText) {
  const std::string line("prog.exe\0 checkadmin", 20);
  EXPECT_TRUE(HasCheckAdminSwitch(line));
}

// Tests that every switch the packer's plan lists is one the Updater takes:
// each example changes the options a bare command line gives (CHECKADMIN
// through its own test).
TEST(PlannedSwitches, EachIsTakenByTheUpdater) {
  const RunOptions bare = ParseRunOptions("QuentaUpdate.exe");
  for (const UpdaterSwitch& option : kUpdaterSwitches) {
    const std::string line = std::string("QuentaUpdate.exe ") + option.example;
    if (std::string(option.example) == "CHECKADMIN") {
      EXPECT_TRUE(HasCheckAdminSwitch(line));
      continue;
    }
    const RunOptions parsed = ParseRunOptions(line);
    const bool changed = parsed.silent != bare.silent || parsed.logPath != bare.logPath ||
                         parsed.waitSeconds != bare.waitSeconds || parsed.cadReplace != bare.cadReplace ||
                         parsed.help != bare.help;
    EXPECT_TRUE(changed) << option.example;
  }
}

// Tests that help is asked for by /? and /HELP alone, and that every word
// starting with "/" that is no switch of ours and every bad value is named
// for the log, while CHECKADMIN, plain words and good switches are not.
struct ProblemCase {
  const char* name;
  const char* commandLine;
  bool help;
  std::vector<std::string> problems;
};

class CommandLineProblemTest : public testing::TestWithParam<ProblemCase> {};

TEST_P(CommandLineProblemTest, NamesEveryWordItCannotTake) {
  const RunOptions options = ParseRunOptions(GetParam().commandLine);
  EXPECT_EQ(options.help, GetParam().help);
  EXPECT_EQ(options.problems, GetParam().problems);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineProblemTest,
    testing::Values(
        ProblemCase{"Clean", "QuentaUpdate.exe /S /LOG=C:\\x.log /WAIT=5 /CADREPLACE CHECKADMIN /CHECKADMIN", false, {}},
        ProblemCase{"Help", "QuentaUpdate.exe /?", true, {}},
        ProblemCase{"HelpWord", "QuentaUpdate.exe /help", true, {}},
        ProblemCase{"HelpInsideAWord", "QuentaUpdate.exe /??", false, {"unbekannter Schalter: /??"}},
        ProblemCase{"Typo", "QuentaUpdate.exe /S /LGO=C:\\x.log", false, {"unbekannter Schalter: /LGO=C:\\x.log"}},
        ProblemCase{"LogWithoutValue", "QuentaUpdate.exe /LOG /LOG=", false,
                    {"unbekannter Schalter: /LOG", "/LOG= ohne Pfad"}},
        ProblemCase{"WaitNotANumber", "QuentaUpdate.exe /WAIT=abc", false,
                    {"ungültiger Wert: /WAIT=abc (Sekunden von 0 bis 86400)"}},
        ProblemCase{"WaitPastItsLimit", "QuentaUpdate.exe /WAIT=86401", false,
                    {"ungültiger Wert: /WAIT=86401 (Sekunden von 0 bis 86400)"}},
        ProblemCase{"PlainWordsAreNoSwitches", "QuentaUpdate.exe S LOG=x -S", false, {}},
        ProblemCase{"UnknownDashSwitch", "QuentaUpdate.exe -x /S", false, {"unbekannter Schalter: -x"}},
        ProblemCase{"HelpBesideABadSwitch", "QuentaUpdate.exe /? /S /LGO=x", true, {"unbekannter Schalter: /LGO=x"}},
        ProblemCase{"LastWaitIsBad", "QuentaUpdate.exe /WAIT=5 /WAIT=x", false,
                    {"ungültiger Wert: /WAIT=x (Sekunden von 0 bis 86400)"}},
        ProblemCase{"EarlierWaitWasBad", "QuentaUpdate.exe /WAIT=x /WAIT=5", false, {}},
        ProblemCase{"LastLogIsEmpty", "QuentaUpdate.exe /LOG=a.log /LOG=", false, {"/LOG= ohne Pfad"}},
        ProblemCase{"TenSignificantDigits", "QuentaUpdate.exe /WAIT=01234567890", false,
                    {"ungültiger Wert: /WAIT=01234567890 (Sekunden von 0 bis 86400)"}},
        ProblemCase{"OwnPathIsNoSwitch", "/X", false, {}}),
    [](const testing::TestParamInfo<ProblemCase>& info) { return std::string(info.param.name); });

// Tests the switches a restart passes on: the ones the Updater takes, each
// quoted, in their order; read back they give the same options.
struct PassOnCase {
  const char* name;
  const char* commandLine;
  const char* passedOn;
};

class SwitchesToPassOnTest : public testing::TestWithParam<PassOnCase> {};

TEST_P(SwitchesToPassOnTest, KeepsWhatTheUpdaterTakes) {
  const std::string passed = SwitchesToPassOn(GetParam().commandLine);
  EXPECT_EQ(passed, GetParam().passedOn);
  const RunOptions given = ParseRunOptions(GetParam().commandLine);
  const RunOptions again = ParseRunOptions("\"C:\\Q\\QuentaUpdate.exe\" " + passed);
  EXPECT_EQ(again.silent, given.silent);
  EXPECT_EQ(again.logPath, given.logPath);
  EXPECT_EQ(again.waitSeconds, given.waitSeconds);
  EXPECT_EQ(again.cadReplace, given.cadReplace);
  EXPECT_FALSE(again.help);
  EXPECT_TRUE(again.problems.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchesToPassOnTest,
    testing::Values(
        PassOnCase{"None", "\"C:\\Q\\QuentaUpdate.exe\"", ""},
        PassOnCase{"LogWithBlanks", "Q.exe /LOG=\"C:\\Mein Log\\x.log\"", "\"/LOG=C:\\Mein Log\\x.log\""},
        PassOnCase{"Every", "Q.exe -S /CADREPLACE /WAIT=0030 /noCHECKADMINplease",
                   "\"-S\" \"/CADREPLACE\" \"/WAIT=0030\" \"/noCHECKADMINplease\""},
        PassOnCase{"HelpWordsAndUnknownLeftOut", "Q.exe /? word /LGO=x /LOG=a.log", "\"/LOG=a.log\""}),
    [](const testing::TestParamInfo<PassOnCase>& info) { return std::string(info.param.name); });

}  // namespace
