// The key-value reader: lookups, joined values and the value conversions.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "settings/ini_reader.h"
#include "fakes/temp_folder.h"

namespace sl {
namespace {

// Section and key names match in any case, while the value comes back exactly as written. A name
// that only starts the key, like "Render", does not match.
TEST(IniReader, LookupIgnoresCaseOfSectionAndNameButValuesKeepTheirs) {
  IniReader ini = IniReader::FromText("[Global_3D_Settings]\nrenderMode = Side By Side\n");
  EXPECT_EQ(ini.ParseError(), 0);
  EXPECT_EQ(ini.Get("global_3d_settings", "RENDERMODE", "none"), "Side By Side");
  EXPECT_TRUE(ini.HasValue("GLOBAL_3D_SETTINGS", "rendermode"));
  EXPECT_FALSE(ini.HasValue("Global_3D_Settings", "Render"));
  EXPECT_EQ(ini.Get("Global_3D_Settings", "Other", "none"), "none");
}

// Values of one key in one section are joined with line feeds in file order. Here that covers
// repeats under another case (a and A), a continuation line and the section reopened as [S],
// giving 1, 2, 3 then 4. Section t keeps its own a.
TEST(IniReader, RepeatedKeysAndContinuationsAreJoinedByLineFeeds) {
  IniReader ini = IniReader::FromText(
      "[s]\na=1\nA=2\n  3\nb=\nb=x\nc=x\nc=\n[t]\na=other\n[S]\na=4\n");
  EXPECT_EQ(ini.Get("s", "a", ""), "1\n2\n3\n4");
  EXPECT_EQ(ini.Get("s", "b", ""), "x");  // an empty first value adds no line feed
  // An empty value after a non-empty one still adds its line feed, so c reads "x\n".
  EXPECT_EQ(ini.Get("s", "c", ""), "x\n");
  EXPECT_EQ(ini.Get("t", "a", ""), "other");
}

// Get returns an empty value as it stands, while GetString treats empty the same as missing and
// gives the default.
TEST(IniReader, GetStringFallsBackOnEmptyValues) {
  IniReader ini = IniReader::FromText("[s]\nempty=\nfull=v\n");
  EXPECT_EQ(ini.Get("s", "empty", "d"), "");
  EXPECT_EQ(ini.GetString("s", "empty", "d"), "d");
  EXPECT_EQ(ini.GetString("s", "missing", "d"), "d");
  EXPECT_EQ(ini.GetString("s", "full", "d"), "v");
}

// The broken line sets ParseError to its line number, 3, but the lines after it are still stored.
TEST(IniReader, ParseErrorStillKeepsTheKeysOfTheGoodLines) {
  IniReader ini = IniReader::FromText("[s]\na=1\nbroken\nb=2\n");
  EXPECT_EQ(ini.ParseError(), 3);
  EXPECT_EQ(ini.GetInteger("s", "b", 0), 2);
}

// Each section is listed once, spelled and ordered as first seen, so [ZETA] merges into Zeta.
TEST(IniReader, SectionsAreDistinctInFirstSeenOrder) {
  IniReader ini = IniReader::FromText("[Zeta]\na=1\n[empty]\n[alpha]\nb=2\n[ZETA]\nc=3\n[Mid]\nd=4\n");
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
  EXPECT_TRUE(ini.HasSection("zeta"));
  EXPECT_FALSE(ini.HasSection("empty"));  // a section without keys leaves no trace
}

TEST(IniReader, FileAndTextGiveTheSameValues) {
  testing::TempFolder folder;
  // CR LF in the file is read like LF, and the continuation joins with a line feed. A missing file
  // makes ParseError -1.
  folder.Write("a.ini", "[s]\r\nk = v w\r\n  more\r\n");
  IniReader from_file = IniReader::FromFile(folder.File("a.ini"));
  EXPECT_EQ(from_file.ParseError(), 0);
  EXPECT_EQ(from_file.Get("s", "k", ""), "v w\nmore");
  EXPECT_EQ(IniReader::FromFile(folder.File("missing.ini")).ParseError(), -1);
}

struct IntegerCase {
  const char* text;
  int32_t expected;
};

class IntegerConversion : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IntegerConversion, StrtolBaseZeroOverThirtyTwoBits) {
  IniReader ini = IniReader::FromText(std::string("[s]\nk=") + GetParam().text + "\n");
  EXPECT_EQ(ini.GetInteger("s", "k", -77), GetParam().expected) << GetParam().text;
}

// The expectations follow strtol with base 0, held to 32 bits. A leading 0 means octal, so "08"
// stops after the 0 and gives 0, and "0x" without a hex digit gives 0. Text with no digits gives
// the default -77. Parsing stops at the first unusable character, so "-12px" is -12, "1.9" is 1
// and "50\ntext" is 50. Values out of range stick at the limits, so "0xFFFFFFFF" (4294967295)
// gives 2147483647.
INSTANTIATE_TEST_SUITE_P(
    Ini, IntegerConversion,
    ::testing::Values(IntegerCase{"42", 42}, IntegerCase{"0x20", 32}, IntegerCase{"0X1f", 31},
                      IntegerCase{"010", 8}, IntegerCase{"08", 0}, IntegerCase{"0x", 0},
                      IntegerCase{"0xg", 0}, IntegerCase{"abc", -77}, IntegerCase{"", -77},
                      IntegerCase{"-", -77}, IntegerCase{"+7", 7}, IntegerCase{"-12px", -12},
                      IntegerCase{"-0x10", -16}, IntegerCase{"2147483647", 2147483647},
                      IntegerCase{"2147483648", 2147483647}, IntegerCase{"99999999999999999999999", 2147483647},
                      IntegerCase{"-2147483648", std::numeric_limits<int32_t>::min()},
                      IntegerCase{"-4294967296", std::numeric_limits<int32_t>::min()},
                      IntegerCase{"0xFFFFFFFF", 2147483647}, IntegerCase{"1.9", 1}, IntegerCase{"50\ntext", 50}));

struct RealCase {
  const char* text;
  float expected;
};

class RealConversion : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealConversion, Strtof) {
  IniReader ini = IniReader::FromText(std::string("[s]\nk=") + GetParam().text + "\n");
  EXPECT_EQ(ini.GetReal("s", "k", -7.5f), GetParam().expected) << GetParam().text;
}

// A real ends at the first character strtof cannot use, so "0.5;c" is 0.5 and "3,5" is 3. Text
// with no number gives the default -7.5.
INSTANTIATE_TEST_SUITE_P(Ini, RealConversion,
                         ::testing::Values(RealCase{"1.5", 1.5f}, RealCase{"0.03", 0.03f}, RealCase{"-0.25", -0.25f},
                                           RealCase{".5", 0.5f}, RealCase{"2e1", 20.0f}, RealCase{"7", 7.0f},
                                           RealCase{"0.5;c", 0.5f}, RealCase{"3,5", 3.0f},
                                           RealCase{"abc", -7.5f}, RealCase{"", -7.5f}, RealCase{"-", -7.5f}));

struct BooleanCase {
  const char* text;
  bool default_value;
  bool expected;
};

class BooleanConversion : public ::testing::TestWithParam<BooleanCase> {};

TEST_P(BooleanConversion, KnownWordsOtherwiseDefault) {
  IniReader ini = IniReader::FromText(std::string("[s]\nk=") + GetParam().text + "\n");
  EXPECT_EQ(ini.GetBoolean("s", "k", GetParam().default_value), GetParam().expected) << GetParam().text;
}

// Only true, yes, on and 1, or false, no, off and 0, in any mix of case, decide the result.
// Anything else, including "2", an empty value, "00" and "yes please", gives back the default
// passed in.
INSTANTIATE_TEST_SUITE_P(
    Ini, BooleanConversion,
    ::testing::Values(BooleanCase{"true", false, true}, BooleanCase{"Yes", false, true}, BooleanCase{"ON", false, true},
                      BooleanCase{"1", false, true}, BooleanCase{"FALSE", true, false}, BooleanCase{"no", true, false},
                      BooleanCase{"Off", true, false}, BooleanCase{"0", true, false}, BooleanCase{"2", false, false},
                      BooleanCase{"2", true, true}, BooleanCase{"", true, true}, BooleanCase{"yes please", false, false},
                      BooleanCase{"00", true, true}));

TEST(IniReader, MissingKeysGiveTheDefaults) {
  IniReader ini = IniReader::FromText("[s]\n");
  EXPECT_EQ(ini.GetInteger("s", "k", 5), 5);
  EXPECT_EQ(ini.GetReal("s", "k", 2.5f), 2.5f);
  EXPECT_TRUE(ini.GetBoolean("s", "k", true));
  EXPECT_EQ(ini.Get("s", "k", "d"), "d");
}

// IniTextToDecimal reads base 10 only. Leading blanks are skipped, "010" is ten, "0x20" stops
// after the 0 and trailing letters are dropped. Text without digits gives the default, and a value
// below the 32-bit range is held at INT32_MIN.
TEST(IniConversions, DecimalIgnoresBasePrefixes) {
  EXPECT_EQ(IniTextToDecimal(" 010", -1), 10);
  EXPECT_EQ(IniTextToDecimal("0x20", -1), 0);
  EXPECT_EQ(IniTextToDecimal("7th", -1), 7);
  EXPECT_EQ(IniTextToDecimal("Auto", -1), -1);
  EXPECT_EQ(IniTextToDecimal("-99999999999", -1), std::numeric_limits<int32_t>::min());
}

}  // namespace
}  // namespace sl
