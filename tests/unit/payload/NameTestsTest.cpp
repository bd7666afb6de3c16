#include "payload/NameTests.h"

#include <gtest/gtest.h>

namespace {

// Tests that upper-casing touches a-z only, so code page 1252 letters stay.
TEST(NameTestsTest, UpperCasedTouchesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCased("bin\\m\xE4rz-\xFC.exe"), "BIN\\M\xE4RZ-\xFC.EXE");
  EXPECT_EQ(UpperCased(""), "");
}

struct MarkerCase {
  const char* text;
  const char* marker;
  bool contained;
};

class ContainsMarkerTest : public testing::TestWithParam<MarkerCase> {};

// Tests substring search on upper-cased copies, with no component matching.
TEST_P(ContainsMarkerTest, Matches) {
  EXPECT_EQ(ContainsMarker(GetParam().text, GetParam().marker), GetParam().contained)
      << GetParam().text << " / " << GetParam().marker;
}

INSTANTIATE_TEST_SUITE_P(Cases, ContainsMarkerTest,
                         testing::Values(MarkerCase{"bin\\Kalmtor.exe", "KALMTOR.EXE", true},
                                         MarkerCase{"c:\\x\\bin\\kalmtor.exe.neu", "kalmtor.exe", true},
                                         MarkerCase{"NotKalmtor.exeX", "KALMTOR.EXE", true},
                                         MarkerCase{"WBKDaten.zi", "WBKDATEN.ZIP", false},
                                         MarkerCase{"\xE4nderung", "\xC4NDERUNG", false},
                                         MarkerCase{"Fotoaufmass\\a.jpg", "fotoaufmass", true},
                                         MarkerCase{"anything", "", true}));

// Tests names that are plain relative paths and must pass, device names
// among them only in longer words, as extensions or with other numbers.
TEST(NameTestsTest, AcceptsPlainRelativePaths) {
  for (const char* name : {"a", "vcredist_x86.exe", "bin\\DIN18599\\IBP18599kernel.dll", "M\xE4rz\\\xDC.txt",
                           "a..b", ".hidden", "x\\...y", "with space\\b c.txt", "CONFIG.SYS", "nul1.txt",
                           "COM10", "LPT0.txt", "COM\xB4.txt", "Auxiliar.dat", "xnul.txt", "con-liste.txt", "Hilfe\\Datei.NUL",
                           " b.txt"}) {
    std::string reason;
    EXPECT_TRUE(IsSafeEntryName(name, reason)) << name << ": " << reason;
  }
}

struct RefusedName {
  const char* name;
  NameRule rule;
  const char* offending;  // the part, or the character
  const char* reason;     // the Updater's German text, byte for byte
};

class RefusedNameTest : public testing::TestWithParam<RefusedName> {};

// Tests the rule and the offending part or character of each refusal, and
// the Updater's German reason formed from them, whole and byte for byte.
TEST_P(RefusedNameTest, NamesTheRuleAndGivesTheUpdatersReason) {
  const RefusedName& c = GetParam();
  const std::optional<NameProblem> problem = FindNameProblem(c.name);
  ASSERT_TRUE(problem.has_value()) << c.name;
  EXPECT_EQ(problem->rule, c.rule);
  const std::string offending =
      problem->rule == NameRule::ForbiddenCharacter ? std::string(1, problem->character) : std::string(problem->part);
  EXPECT_EQ(offending, c.offending);
  std::string reason;
  EXPECT_FALSE(IsSafeEntryName(c.name, reason));
  EXPECT_EQ(reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RefusedNameTest,
    testing::Values(
        RefusedName{"", NameRule::Empty, "", "der Name ist leer"},
        RefusedName{"\\bin\\b.dll", NameRule::EdgeBackslash, "", "der Name beginnt oder endet mit einem Backslash"},
        RefusedName{"bin\\", NameRule::EdgeBackslash, "", "der Name beginnt oder endet mit einem Backslash"},
        RefusedName{"C:b.dll", NameRule::ForbiddenCharacter, ":", "der Name enth\xE4lt ein unzul\xE4ssiges Zeichen"},
        RefusedName{"b\x01.dll", NameRule::ForbiddenCharacter, "\x01", "der Name enth\xE4lt ein unzul\xE4ssiges Zeichen"},
        RefusedName{"a\\b*.dll", NameRule::ForbiddenCharacter, "*", "der Name enth\xE4lt ein unzul\xE4ssiges Zeichen"},
        RefusedName{"bin\\\\b.dll", NameRule::EmptyPart, "", "der Name enth\xE4lt einen leeren Pfadteil"},
        RefusedName{"bin\\..\\b.dll", NameRule::DotPart, "..", "der Name enth\xE4lt den Pfadteil \"..\""},
        RefusedName{".\\b.dll", NameRule::DotPart, ".", "der Name enth\xE4lt den Pfadteil \".\""},
        RefusedName{"Hilfe\\liesmich.txt.", NameRule::TrailingDot, "liesmich.txt.",
                    "der Pfadteil \"liesmich.txt.\" endet mit einem Punkt"},
        RefusedName{"bin \\b.dll", NameRule::TrailingBlank, "bin ", "der Pfadteil \"bin \" endet mit einem Leerzeichen"},
        RefusedName{"Hilfe\\NUL.txt", NameRule::DeviceName, "NUL.txt",
                    "der Pfadteil \"NUL.txt\" ist ein Ger\xE4tename von Windows"}));

}  // namespace
