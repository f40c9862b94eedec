// GameProfile.3dcfg: the tag grammar and the number rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver_profile.h"
#include "fakes/temp_folder.h"
#include "settings/settings.h"

namespace sl {
namespace {

TEST(ProfileNumber, CFloatingPointTruncatedToTheLow32BitsOf64) {
  struct Row {
    const char* text;
    bool ok;
    uint32_t value;
  } rows[] = {
      {"12", true, 12},
      {"  0x701EB457", true, 0x701EB457},
      {"0X10", true, 16},
      {"0x1.8p4", true, 24},
      {"1879095383", true, 1879095383u},
      {"2.7", true, 2},
      {"0.03", true, 0},
      {"-2.7", true, 0xFFFFFFFEu},
      {"-5", true, 0xFFFFFFFBu},
      {"-0x10", true, 0xFFFFFFF0u},
      {"1e3", true, 1000},
      {"4294967297", true, 1},  // beyond 32 bits: the low ones
      {"17 trailing text", true, 17},
      {"0x", true, 0},
      {"", false, 0},
      {"abc", false, 0},
      {"inf", false, 0},
      {"nan", false, 0},
      {"1e30", false, 0},
  };
  for (const Row& row : rows) {
    // 12345 is none of the expected results, so an accepted row passes only if the parser wrote
    // value.
    uint32_t value = 12345;
    EXPECT_EQ(ParseProfileNumber(row.text, value), row.ok) << row.text;
    // A refused row checks only the return value; what value holds afterwards is not tested.
    if (row.ok) EXPECT_EQ(value, row.value) << row.text;
  }
}

// profile is taken by value so a test can hand in an earlier record and see what ParseGameProfile
// keeps from it; the result is that copy after parsing.
GameProfileRecord Parse(const std::string& text, GameProfileRecord profile = {}) {
  std::istringstream in(text);
  ParseGameProfile(in, profile);
  return profile;
}

// Flattens the settings to id/value pairs in stored order, so whole lists compare with one
// EXPECT_EQ.
std::vector<std::pair<uint32_t, uint32_t>> Entries(const GameProfileRecord& profile) {
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  for (const ProfileSetting& s : profile.Settings) entries.emplace_back(s.SettingID, s.SettingValue);
  return entries;
}

// Each row is a file's text and the name, comment and entries it must yield. The rows show that an
// opening <ProfileSetting> uses up the next two lines as id and value. In the second row
// <Nothing/> takes the id's place, so that entry is dropped along with its value line, and the
// later block still gives {7, 8}.
TEST(GameProfileFile, TagCases) {
  struct Row {
    const char* what;
    std::string text;
    std::string name, comment;
    std::vector<std::pair<uint32_t, uint32_t>> entries;
  } rows[] = {
      {"a full entry in hexadecimal and decimal",
       "<ProfileName>My Game</ProfileName>\n<ProfileSetting>\n  <SettingID>0x1033DCD3</SettingID>\n"
       "  <SettingValue>4</SettingValue>\n</ProfileSetting>\n",
       "My Game", "", {{0x1033DCD3, 4}}},
      {"missing <SettingID>: dropped, and its two lines are used up",
       "<ProfileSetting>\n<Nothing/>\n<SettingValue>4</SettingValue>\n<ProfileSetting>\n<SettingID>7</SettingID>\n"
       "<SettingValue>8</SettingValue>\n",
       "", "", {{7, 8}}},
      {"an id that reads as 0 is dropped",
       "<ProfileSetting>\n<SettingID>0.5</SettingID>\n<SettingValue>4</SettingValue>\n", "", "", {}},
      {"missing <SettingValue>: added with 0",
       "<ProfileSetting>\n<SettingID>9</SettingID>\n<Other>1</Other>\n", "", "", {{9, 0}}},
      {"the file ends after the id", "<ProfileSetting>\n<SettingID>9</SettingID>", "", "", {{9, 0}}},
      {"name and setting on one line: both",
       "<ProfileName>Both</ProfileName><ProfileSetting>\n<SettingID>3</SettingID>\n<SettingValue>1</SettingValue>\n",
       "Both", "", {{3, 1}}},
      {"comment and setting on one line: only the comment",
       "<ProfileComment>Note</ProfileComment><ProfileSetting>\n<SettingID>3</SettingID>\n"
       "<SettingValue>1</SettingValue>\n",
       "", "Note", {}},
      {"an unclosed name takes the rest of the line, trailing spaces included",
       "<ProfileName>Open name  \r\n", "Open name  ", "", {}},
      {"text around the tags and the first closing tag",
       "x <ProfileComment>a</ProfileComment> b </ProfileComment>\n", "", "a", {}},
      {"a value that is no number drops the entry",
       "<ProfileSetting>\n<SettingID>5</SettingID>\n<SettingValue>high</SettingValue>\n", "", "", {}},
      {"negative values are two's complement",
       "<ProfileSetting>\n<SettingID>5</SettingID>\n<SettingValue>-1</SettingValue>\n", "", "", {{5, 0xFFFFFFFF}}},
  };
  for (const Row& row : rows) {
    GameProfileRecord profile = Parse(row.text);
    EXPECT_EQ(profile.ProfileName, row.name) << row.what;
    EXPECT_EQ(profile.ProfileComment, row.comment) << row.what;
    // row.what labels the failing case, since all rows share one loop.
    EXPECT_EQ(Entries(profile), row.entries) << row.what;
  }
}

TEST(GameProfileFile, ARereadEmptiesTheSettingsButKeepsNameAndComment) {
  GameProfileRecord first = Parse("<ProfileName>A</ProfileName>\n<ProfileComment>C</ProfileComment>\n"
                                  "<ProfileSetting>\n<SettingID>1</SettingID>\n<SettingValue>2</SettingValue>\n");
  // The second parse starts from the first record: its name and comment survive a file without
  // those tags, while its one setting is cleared.
  GameProfileRecord second = Parse("nothing here\n", first);
  EXPECT_EQ(second.ProfileName, "A");
  EXPECT_EQ(second.ProfileComment, "C");
  EXPECT_TRUE(second.Settings.empty());
}

TEST(GameProfileFile, AMissingFileIsLoggedAndKeepsTheList) {
  testing::TempGameFolder folder;
  WrapperSettings settings;
  settings.DevMode = true;
  SetGlobalSettings(&settings);
  // The profile read here is global, so it is reset before and after to keep other tests from
  // seeing this list.
  ResetDriverProfileForTesting();
  folder.Write("GameProfile.3dcfg", "<ProfileSetting>\n<SettingID>1</SettingID>\n<SettingValue>2</SettingValue>\n");
  ReadGameProfile();
  ASSERT_EQ(GameProfile().Settings.size(), 1u);
  std::remove(folder.File("GameProfile.3dcfg").c_str());
  // The second read finds no file, and the list from the first read must stay at one entry.
  ReadGameProfile();
  EXPECT_EQ(GameProfile().Settings.size(), 1u);
  // The whole log is compared, so the missing file must write exactly this one line and nothing
  // else.
  EXPECT_EQ(folder.Read("Stereoloom.log"), "WARN: GameProfile.3dcfg file, not found!\n");
  ResetDriverProfileForTesting();
  SetGlobalSettings(nullptr);
}

// Returns the text's UTF-16 code units as bytes, low byte first when little is set, with FF FE or
// FE FF in front when mark is set. Example: u"A" (0x0041), little with mark, gives FF FE 41 00.
std::string Utf16(const std::u16string& text, bool little, bool mark) {
  std::string bytes = mark ? (little ? "\xFF\xFE" : "\xFE\xFF") : "";
  for (char16_t c : text) {
    const char low = static_cast<char>(c & 0xFF), high = static_cast<char>(c >> 8);
    bytes += little ? low : high;
    bytes += little ? high : low;
  }
  return bytes;
}

// The file's encodings: UTF-8 with or without its mark and UTF-16 with one are read with the
// names intact; UTF-16 without a mark is refused, and a code page's bytes give their settings
// but not their names; each refusal with a log line.
TEST(GameProfileFile, EncodingsOfTheFile) {
  // name and comment hold the UTF-8 bytes the rows expect back; wide spells the same file as
  // UTF-16 code units for the Utf16 rows.
  const std::string name = "Spiel \xC3\xA9t\xC3\xA9 \xE2\x9C\x93", comment = "Gr\xC3\xBC\xC3\x9F" "e";
  const std::u16string wide = u"<ProfileName>Spiel \u00e9t\u00e9 \u2713</ProfileName>\r\n<ProfileComment>Gr\u00fc\u00df"
                              u"e</ProfileComment>\r\n<ProfileSetting>\r\n<SettingID>5</SettingID>\r\n"
                              u"<SettingValue>6</SettingValue>\r\n";
  const std::string utf8 = "<ProfileName>" + name + "</ProfileName>\n<ProfileComment>" + comment +
                           "</ProfileComment>\n<ProfileSetting>\n<SettingID>5</SettingID>\n<SettingValue>6</SettingValue>\n";
  const char* const kNotUtf8 =
      "ERROR: GameProfile.3dcfg is not UTF-8 text: its ProfileName and ProfileComment are not used (save it as UTF-8)\n";
  const char* const kNoMark = "ERROR: GameProfile.3dcfg is UTF-16 without a byte order mark: not read (save it as UTF-8)\n";
  const struct {
    const char* what;
    std::string bytes;
    std::string name, comment;
    size_t settings;
    std::string log;
  } rows[] = {
      {"UTF-8", utf8, name, comment, 1, ""},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, name, comment, 1, ""},
      {"UTF-16 little-endian with its mark", Utf16(wide, true, true), name, comment, 1, ""},
      {"UTF-16 big-endian with its mark", Utf16(wide, false, true), name, comment, 1, ""},
      {"UTF-16 without a mark", Utf16(wide, true, false), "kept", "kept", 0, kNoMark},
      {"Windows-1252", "<ProfileName>Spiel \xE9</ProfileName>\n<ProfileComment>Gr\xFC\xDF" "e</ProfileComment>\n"
                       "<ProfileSetting>\n<SettingID>5</SettingID>\n<SettingValue>6</SettingValue>\n",
       "kept", "kept", 1, kNotUtf8},
  };
  testing::TempGameFolder folder;
  WrapperSettings settings;
  settings.DevMode = true;
  SetGlobalSettings(&settings);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ResetDriverProfileForTesting();
    // Each row starts from a reset profile whose name and comment read kept, so rows whose names
    // are refused show those values unchanged.
    GameProfile().ProfileName = GameProfile().ProfileComment = "kept";
    // The log is emptied for each row so the comparison sees only this read's line.
    folder.Write("Stereoloom.log", "");
    folder.Write("GameProfile.3dcfg", row.bytes);
    ReadGameProfile();
    EXPECT_EQ(GameProfile().ProfileName, row.name);
    EXPECT_EQ(GameProfile().ProfileComment, row.comment);
    // The unmarked UTF-16 row reads no setting, while the code page row still reads its one.
    EXPECT_EQ(GameProfile().Settings.size(), row.settings);
    EXPECT_EQ(folder.Read("Stereoloom.log"), row.log);
  }
  // Reset again so the global profile and settings do not carry into later tests.
  ResetDriverProfileForTesting();
  SetGlobalSettings(nullptr);
}

}  // namespace
}  // namespace sl
