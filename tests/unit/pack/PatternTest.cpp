#include "Pattern.h"

#include <gtest/gtest.h>

namespace {

struct PatternCase {
  const char* pattern;
  const char* path;
  bool matches;
};

class ExcludePatternTest : public testing::TestWithParam<PatternCase> {};

// Tests --exclude patterns on backslash paths: "*" across backslashes, "?"
// as one character (a UTF-8 umlaut too), "/" as "\", A-Z as a-z, and a
// pattern matching a folder taking everything below it.
TEST_P(ExcludePatternTest, Matches) {
  EXPECT_EQ(MatchesExclude(GetParam().pattern, GetParam().path), GetParam().matches)
      << GetParam().pattern << " / " << GetParam().path;
}

// Non-ASCII text written as escapes: literals are compiled to code page 1252.
INSTANTIATE_TEST_SUITE_P(Cases, ExcludePatternTest,
                         testing::Values(PatternCase{"*Thumbs.db", "Daten\\Bilder\\thumbs.DB", true},
                                         PatternCase{"*Thumbs.db", "Thumbs.db.txt", false},
                                         PatternCase{".git", ".git\\objects\\ab", true},
                                         PatternCase{".git", ".github\\workflow.yml", false},
                                         PatternCase{"Daten/*.bak", "Daten\\alt\\a.bak", true},
                                         PatternCase{"Daten\\*.bak", "Dokumente\\a.bak", false},
                                         PatternCase{"?rger.txt", "\xC3\x84rger.txt", true},
                                         PatternCase{"a?c", "abbc", false},
                                         PatternCase{"*", "a", true}));

}  // namespace
