// Tests that the documents deployment people read show the one table of
// exit codes as the code has it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "payload/UpdatePlan.h"

namespace {

// "| 1605 | no installation ... | failure |": the rows of every table of
// exit codes in `path`, as the table would print them.
std::vector<std::string> CodeRows(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  const std::regex row(R"(^\| [0-9]+ \| .* \| (success|retry|restart|failure) \|$)");
  std::vector<std::string> rows;
  for (std::string line; std::getline(in, line);)
    if (std::regex_match(line, row)) rows.push_back(line);
  return rows;
}

std::vector<std::string> TableRows() {
  std::vector<std::string> rows;
  for (const UpdaterExitCode& exit : kUpdaterExitCodes)
    rows.push_back("| " + std::to_string(exit.code) + " | " + exit.meaning + " | " + ExitCodeClassName(exit.tool) +
                   " |");
  return rows;
}

class ExitCodeDocsTest : public ::testing::TestWithParam<const char*> {};

// Tests that the document holds the whole table once, row for row.
TEST_P(ExitCodeDocsTest, ShowsTheTableAsTheCodeHasIt) {
  EXPECT_EQ(CodeRows(std::string(QUENTA_SOURCE_DIR) + "/" + GetParam()), TableRows());
}

INSTANTIATE_TEST_SUITE_P(Documents, ExitCodeDocsTest,
                         ::testing::Values("README.md", "docs/deployment.md", "docs/release.md"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
