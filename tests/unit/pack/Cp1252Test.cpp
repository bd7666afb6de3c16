#include "Cp1252.h"

#include <gtest/gtest.h>

namespace {

struct ConversionCase {
  const char* utf8;
  const char* cp1252;  // nullptr: refused
};

class Utf8ToCp1252Test : public testing::TestWithParam<ConversionCase> {};

// Tests conversion of file system names, including refusals.
TEST_P(Utf8ToCp1252Test, Converts) {
  std::string out;
  const bool ok = Utf8ToCp1252(GetParam().utf8, out);
  if (GetParam().cp1252 == nullptr) {
    EXPECT_FALSE(ok) << out;
  } else {
    ASSERT_TRUE(ok);
    EXPECT_EQ(out, GetParam().cp1252);
  }
}

// Non-ASCII text written as escapes: literals are compiled to code page 1252.
INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToCp1252Test,
                         testing::Values(ConversionCase{"bin/a.txt", "bin/a.txt"},
                                         ConversionCase{"M\xC3\xA4rz", "M\xE4rz"},
                                         ConversionCase{"\xE2\x82\xAC \xC5\xB8 \xC3\xBF", "\x80 \x9F \xFF"},
                                         ConversionCase{"\xC4\x80", nullptr},              // U+0100
                                         ConversionCase{"\xE6\x97\xA5", nullptr},          // U+65E5
                                         ConversionCase{"\xC2\x81", nullptr},              // unassigned 0x81
                                         ConversionCase{"\xC3", nullptr},                  // cut short
                                         ConversionCase{"\xC0\xAE", nullptr},              // overlong "."
                                         ConversionCase{"\xED\xA0\x80", nullptr},          // surrogate
                                         ConversionCase{"\xF0\x9F\x98\x80", nullptr}));  // outside the BMP

// Tests that every assigned byte survives the way to UTF-8 and back.
TEST(Cp1252Test, RoundTripsEveryAssignedByte) {
  for (int b = 1; b < 256; ++b) {
    const std::string original(1, static_cast<char>(b));
    std::string back;
    const bool assigned = b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D;
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(original), back), assigned) << b;
    if (assigned) {
      EXPECT_EQ(back, original) << b;
    }
  }
}

}  // namespace
