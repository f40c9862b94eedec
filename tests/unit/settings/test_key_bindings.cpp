// Key names, binding types and the binding sections of the settings file.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "game_folder.h"
#include "settings/key_bindings.h"

namespace sl {
namespace {

using testing::Fixture;
using testing::GameFolder;

// One row of the name table test: the text as it might be written after "Key =" and the code
// KeyCodeFromName must return for it, with -1 meaning the text names no key.
struct NameCase {
  const char* text;
  int32_t code;
};

// Parameterised over NameCase so each row runs and fails on its own, and the streamed text shows
// which name went wrong.
class KeyCodeFromNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(KeyCodeFromNameTest, Resolves) {
  EXPECT_EQ(KeyCodeFromName(GetParam().text), GetParam().code) << GetParam().text;
}

// Letters and digits resolve to their upper-case character code, so "a" gives 0x41. Hex needs a
// lower-case "0x" prefix and at least one digit, though its digits may be either case. "VK_" is
// optional in any case, and punctuation and game pad names come from the table. Each text must
// match a whole name: "CTRL " with a space, "ab", "VK_A" (letters have no row) and "F25" (past
// F24's 0x87) all give -1.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyCodeFromNameTest,
    ::testing::Values(NameCase{"a", 0x41}, NameCase{"Z", 0x5A}, NameCase{"7", 0x37}, NameCase{"0", 0x30},
                      NameCase{"0x7A", 0x7A}, NameCase{"0x1fff", 0x1FFF}, NameCase{"0x", -1}, NameCase{"0xZZ", -1},
                      NameCase{"0X7A", -1}, NameCase{"VK_F11", 0x7A}, NameCase{"vk_f11", 0x7A}, NameCase{"F11", 0x7A},
                      NameCase{"LEFT_CTRL", 0xA2}, NameCase{";", 0xBA}, NameCase{"XINPUT_GAMEPAD_A", 0x1FFF},
                      NameCase{"xinput_gamepad_right_trigger", 0x2222}, NameCase{"numpad5", 0x65},
                      NameCase{"VK_NUMPAD5", 0x65}, NameCase{"Vk_Escape", 0x1B}, NameCase{"ENTER", 0x0D},
                      NameCase{"\\", 0xDC}, NameCase{"\"", 0xDE}, NameCase{"_", 0xBD}, NameCase{"F24", 0x87},
                      NameCase{"VK_A", -1}, NameCase{"VK_", -1}, NameCase{"", -1}, NameCase{"F25", -1},
                      NameCase{"CTRL ", -1}, NameCase{"ab", -1}, NameCase{"!", -1}));

TEST(KeyNameTable, HoldsTheKeyboardNamesThenTheGamePadNames) {
  const auto& table = KeyNameTable();
  // The table has 228 rows: indices 0 to 211 hold keyboard rows from LBUTTON to OEM_CLEAR in
  // non-decreasing code order, so equal codes may sit side by side.
  ASSERT_EQ(table.size(), 228u);
  for (size_t i = 1; i < 212; ++i) EXPECT_LE(table[i - 1].code, table[i].code) << table[i].name;
  // From index 212 on come the game pad rows, whose order is not checked, only that each code lies
  // above 0xFF and so cannot clash with a keyboard code.
  for (size_t i = 212; i < table.size(); ++i) EXPECT_GT(table[i].code, 0xFF) << table[i].name;
  EXPECT_STREQ(table[0].name, "LBUTTON");
  EXPECT_STREQ(table[211].name, "OEM_CLEAR");
  EXPECT_STREQ(table[212].name, "XINPUT_GAMEPAD_DPAD_UP");
}

// Each row must resolve by its bare name and by "vk_" plus its lower-cased name, which shows that
// lookup ignores case and strips an optional prefix for every row, not just the samples above.
TEST(KeyNameTable, EveryNameResolvesToItsOwnCodeWithOrWithoutPrefix) {
  for (const KeyNameRow& row : KeyNameTable()) {
    std::string lower = row.name;
    // The cast to unsigned char keeps negative char values, which std::tolower does not accept,
    // out of the call.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(KeyCodeFromName(row.name), row.code) << row.name;
    EXPECT_EQ(KeyCodeFromName("vk_" + lower), row.code) << row.name;
  }
}

// Several rows can share a code, since LEFT_CTRL resolves to 0xA2 above yet 0xA2 is named LCONTROL
// here, so the reverse lookup returns the first row with that code. A code with no row, such as
// any letter, digit or -1, gives the text "missing".
TEST(KeyNameTable, NameOfCodeIsTheFirstOfItsRows) {
  EXPECT_STREQ(KeyNameFromCode(0x08), "BACK");
  EXPECT_STREQ(KeyNameFromCode(0xBA), "OEM_1");
  EXPECT_STREQ(KeyNameFromCode(0xA2), "LCONTROL");
  EXPECT_STREQ(KeyNameFromCode(0x7A), "F11");
  EXPECT_STREQ(KeyNameFromCode(0x1FFF), "XINPUT_GAMEPAD_A");
  EXPECT_STREQ(KeyNameFromCode(0x41), "missing");  // letters and digits have no row
  EXPECT_STREQ(KeyNameFromCode(-1), "missing");
}

// Words are tried case-sensitively in a fixed order, once then hold then toggle, as substrings:
// "hold_once" is once although hold comes first in the text, and "toggle or hold" is hold. Text
// containing none of them gives 0.
TEST(BindingType, FirstFoundWordWins) {
  EXPECT_EQ(BindingTypeFromText("once"), kBindingOnce);
  EXPECT_EQ(BindingTypeFromText("hold"), kBindingHold);
  EXPECT_EQ(BindingTypeFromText("toggle"), kBindingToggle);
  EXPECT_EQ(BindingTypeFromText("hold_once"), kBindingOnce);
  EXPECT_EQ(BindingTypeFromText("toggle or hold"), kBindingHold);
  EXPECT_EQ(BindingTypeFromText("Hold"), 0);
  EXPECT_EQ(BindingTypeFromText(""), 0);
}

// Numeric fields that are absent or unreadable ("abc") read as -1.0, while a written -2.0 is kept,
// so -1.0 is the only "not given" marker the accessors below can rely on.
TEST(KeyBindings, ConsecutiveSectionsWithTheirValuesAndDefaults) {
  std::string text = Fixture("bindings.ini");
  GameFolder game(&text);
  WrapperSettings s = game.Load();
  ASSERT_EQ(s.KeyBindings.size(), 2u);  // sections 1, 2 and 4: the gap ends the list
  EXPECT_EQ(s.DescribedBindingCount, 1);

  const KeyBinding& first = s.KeyBindings[0];
  EXPECT_EQ(first.key, 0x41);
  EXPECT_EQ(first.separation, 80.0f);
  EXPECT_EQ(first.convergence, 2.5f);
  EXPECT_EQ(first.type, kBindingOnce);
  EXPECT_EQ(first.x, -1.0f);
  EXPECT_EQ(first.w, -1.0f);
  EXPECT_EQ(first.description, "Cockpit view");

  const KeyBinding& second = s.KeyBindings[1];
  EXPECT_EQ(second.key, 0x7A);
  EXPECT_EQ(second.type, kBindingOnce);  // hold_once
  EXPECT_EQ(second.separation, -1.0f);
  EXPECT_EQ(second.convergence, -1.0f);
  EXPECT_EQ(second.x, 0.5f);
  EXPECT_EQ(second.y, -1.0f);  // abc
  EXPECT_EQ(second.z, -1.0f);
  EXPECT_EQ(second.w, -2.0f);
  EXPECT_EQ(second.description, "");
  // A binding just read starts with its toggle off and no last key state.
  EXPECT_FALSE(second.toggleActive);
  EXPECT_EQ(second.lastState, 0);
}

TEST(KeyBindings, VrModeDoublesGivenConvergenceOnly) {
  std::string text = Fixture("bindings_vr.ini");
  GameFolder game(&text);
  WrapperSettings s = game.Load();
  ASSERT_EQ(s.KeyBindings.size(), 2u);
  EXPECT_EQ(s.KeyBindings[0].key, 0x1FFF);
  EXPECT_EQ(s.KeyBindings[0].convergence, 4.0f);
  EXPECT_EQ(s.KeyBindings[0].type, 0);  // Hold: no match
  EXPECT_EQ(s.KeyBindings[1].key, -1);  // 0X7A
  EXPECT_EQ(s.KeyBindings[1].convergence, -1.0f);
  EXPECT_EQ(s.KeyBindings[1].type, kBindingToggle);
  EXPECT_EQ(s.DescribedBindingCount, 1);
}

// With 3DPostEffect set, the binding sections come from the Depth3D family instead of Rar3A, and a
// section whose Key is empty ends the list just as a gap in the numbering does.
TEST(KeyBindings, PostEffectReadsTheDepth3DSectionsAndAnEmptyKeyEndsTheList) {
  std::string text = Fixture("bindings_depth3d.ini");
  GameFolder game(&text);
  WrapperSettings s = game.Load();
  ASSERT_EQ(s.KeyBindings.size(), 1u);
  EXPECT_EQ(s.KeyBindings[0].key, 0xBA);  // ";" opening a value is the value
  EXPECT_EQ(s.KeyBindings[0].separation, 10.0f);
  EXPECT_EQ(s.KeyBindings[0].type, kBindingHold);
}

// A parse error discards every binding, not just those after it, and the log names the failing
// line.
TEST(KeyBindings, SyntaxErrorLeavesNoBindings) {
  std::string text = Fixture("bindings_broken.ini");
  GameFolder game(&text);
  WrapperSettings s = game.Load();
  EXPECT_TRUE(s.KeyBindings.empty());
  EXPECT_EQ(game.folder_.Read("Stereoloom.log"), "Parsing Error on Line: 4\n");
}

// ReadKeyBindings rereads the saved file and replaces the list and DescribedBindingCount. On a
// parse error it keeps the earlier list (HOME, 0x24) but still updates SettingsText to the new
// text.
TEST(KeyBindings, ReloadTakesTheSavedFileAndKeepsTheListOnABrokenOne) {
  std::string text = Fixture("bindings.ini");
  GameFolder game(&text);
  WrapperSettings s = game.Load();
  ASSERT_EQ(s.KeyBindings.size(), 2u);

  game.folder_.Write("Stereoloom.ini", "[Rar3A_Key_1]\nKey = HOME\nType = toggle\n");
  ReadKeyBindings(&s);
  ASSERT_EQ(s.KeyBindings.size(), 1u);
  EXPECT_EQ(s.KeyBindings[0].key, 0x24);
  EXPECT_EQ(s.DescribedBindingCount, 0);
  EXPECT_EQ(s.SettingsText, "[Rar3A_Key_1]\nKey = HOME\nType = toggle\n");

  game.folder_.Write("Stereoloom.ini", "[Rar3A_Key_1\nKey = END\n");
  ReadKeyBindings(&s);
  ASSERT_EQ(s.KeyBindings.size(), 1u);
  EXPECT_EQ(s.KeyBindings[0].key, 0x24);
  EXPECT_EQ(s.SettingsText, "[Rar3A_Key_1\nKey = END\n");  // the editor shows the file as saved
}

// One hundred numbered sections give 99 bindings, the default MaxKeyBindings, so section 100 is
// never read.
TEST(KeyBindings, NoMoreThanMaxKeyBindingsSections) {
  std::string text;
  for (int n = 1; n <= 100; ++n) text += "[Rar3A_Key_" + std::to_string(n) + "]\nKey = F1\n";
  GameFolder game(&text);
  WrapperSettings s = game.Load();
  EXPECT_EQ(s.KeyBindings.size(), 99u);
}

// Every accessor treats an index outside 0 to size-1, negatives included, as no binding:
// BindingKey gives -1, BindingCustomParams returns false but still fills the array with -1.0, and
// BindingToggleActive gives false.
TEST(KeyBindingAccessors, IndexPastTheEndAndToggleExclusivity) {
  WrapperSettings s;
  s.KeyBindings.resize(3);
  s.KeyBindings[1].key = 0x65;
  s.KeyBindings[1].x = 0.25f;
  s.KeyBindings[1].w = 4.0f;
  EXPECT_EQ(BindingKey(s, 1), 0x65);
  EXPECT_EQ(BindingKey(s, 3), -1);
  EXPECT_EQ(BindingKey(s, -1), -1);

  float params[4];
  ASSERT_TRUE(BindingCustomParams(s, 1, params));
  EXPECT_EQ(params[0], 0.25f);
  EXPECT_EQ(params[1], -1.0f);
  EXPECT_EQ(params[3], 4.0f);
  EXPECT_FALSE(BindingCustomParams(s, 5, params));
  EXPECT_EQ(params[0], -1.0f);

  // Switching binding 2 on after binding 0 leaves only binding 2 active, so turning one toggle on
  // clears the other.
  SetBindingToggleActive(&s, 0, true);
  SetBindingToggleActive(&s, 2, true);
  EXPECT_FALSE(BindingToggleActive(s, 0));
  EXPECT_TRUE(BindingToggleActive(s, 2));
  EXPECT_FALSE(BindingToggleActive(s, 7));
  SetBindingToggleActive(&s, 2, false);
  EXPECT_FALSE(BindingToggleActive(s, 2));
}

}  // namespace
}  // namespace sl
