#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <string>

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

// Tests that text after an embedded NUL still counts: the match runs over the
// whole line it is given, not up to the first zero byte.
TEST(CheckAdminSwitch, SearchesTheWholeGivenText) {
  const std::string line("prog.exe\0 checkadmin", 20);
  EXPECT_TRUE(HasCheckAdminSwitch(line));
}

}  // namespace
