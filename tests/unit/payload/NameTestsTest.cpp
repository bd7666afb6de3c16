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

class AcceptedNameTest : public ::testing::TestWithParam<const char*> {};

// Tests names that are plain relative paths and must pass: device names
// only in longer words, as extensions or with other numbers, a tilde without
// a digit after it, the program names only as a file's name.
TEST_P(AcceptedNameTest, AcceptsPlainRelativePaths) {
  std::string reason;
  EXPECT_TRUE(IsSafeEntryName(GetParam(), reason)) << reason;
}

INSTANTIATE_TEST_SUITE_P(Names, AcceptedNameTest,
                         ::testing::Values("a", "vcredist_x86.exe", "bin\\DIN18599\\IBP18599kernel.dll",
                                           "M\xE4rz\\\xDC.txt", "a..b", ".hidden", "x\\...y", "with space\\b c.txt",
                                           "CONFIG.SYS", "nul1.txt", "COM10", "LPT0.txt", "COM\xB4.txt",
                                           "Auxiliar.dat", "xnul.txt", "con-liste.txt", "Hilfe\\Datei.NUL", " b.txt",
                                           "CONOUT", "conin.txt", "Daten\\CONOUT$X", "a~b.txt", "Sicherung~\\x~.txt",
                                           "bin\\Kalmtor.exe", "bin\\OSTREL.EXE.neu", "Kalmtor\\a.exe"));

}  // namespace
