// Loading "Stereoloom.ini" into the settings record: one fixture file per case.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "settings/ini_reader.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "game_folder.h"

namespace sl {
namespace {

using testing::Fixture;
using testing::GameFolder;
using testing::WithLineFeeds;

// These are the values a WrapperSettings holds before any load, and a missing or unparsable file
// must leave every one unchanged. They differ from the defaults an empty file writes, for example
// Separation 100 here against 0 after empty.ini, and RenderMode 0 against 1.
void ExpectRecordDefaults(const WrapperSettings& s) {
  EXPECT_EQ(s.ActiveHoldKey, 0u);
  EXPECT_FALSE(s.SplashScreen);
  EXPECT_FALSE(s.ShaderDump);
  EXPECT_FALSE(s.DevMode);
  EXPECT_FALSE(s.Stereo3D);
  EXPECT_FALSE(s._3DPostEffect);
  EXPECT_EQ(s.RenderMode, 0);
  EXPECT_FALSE(s.VSYNC);
  EXPECT_EQ(s.Separation, 100u);
  EXPECT_EQ(s.Interaxial, 65);
  EXPECT_EQ(s.Convergence, 0.03f);
  EXPECT_EQ(s.ProfileConvergence, 0);
  EXPECT_EQ(s.StereoDominantEye, 2);
  EXPECT_TRUE(s.FlipImageVertically);
  EXPECT_EQ(s.FrameLimit, 59.0f);
  EXPECT_EQ(s.DepthMapLiniarisation, 0);
  EXPECT_EQ(s.DepthMapType, 0);
  EXPECT_EQ(s.ProfileTextValue, 1.0f);
  EXPECT_EQ(s.MaxKeyBindings, 99);
  EXPECT_TRUE(s.KeyBindings.empty());
  EXPECT_EQ(s.DescribedBindingCount, 0);
}

// A fixture file name paired with the field checks that only that file's contents call for.
struct LoadCase {
  const char* fixture;
  std::function<void(const WrapperSettings&)> check;
};

class LoadSettingsTest : public ::testing::TestWithParam<LoadCase> {};

// Beyond each fixture's own checks, every load must copy the file into SettingsText in its
// line-feed form. ProfileTextValue, MaxKeyBindings and ActiveHoldKey must keep their record values
// because no key sets them, and no log file may appear.
TEST_P(LoadSettingsTest, FieldsFromFixture) {
  std::string text = Fixture(GetParam().fixture);
  GameFolder game(&text);
  WrapperSettings s = game.Load();
  GetParam().check(s);
  EXPECT_EQ(s.SettingsText, WithLineFeeds(text));
  EXPECT_EQ(s.ProfileTextValue, 1.0f);
  EXPECT_EQ(s.MaxKeyBindings, 99);
  EXPECT_EQ(s.ActiveHoldKey, 0u);
  EXPECT_FALSE(game.folder_.Exists("Stereoloom.log"));  // a clean file logs nothing
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LoadSettingsTest,
    ::testing::Values(
        LoadCase{"empty.ini",
                 [](const WrapperSettings& s) {
                   // Key defaults, which differ from the record defaults.
                   EXPECT_EQ(s.RenderMode, 1);
                   EXPECT_TRUE(s.VSYNC);
                   // An empty file still replaces each field with its key's default, so Separation
                   // becomes 0 although the record starts at 100; absence of a key is not the same
                   // as leaving the record alone.
                   EXPECT_EQ(s.Separation, 0u);
                   EXPECT_EQ(s.Interaxial, 0);
                   EXPECT_EQ(s.Convergence, 0.0f);
                   EXPECT_EQ(s.DepthMapLiniarisation, 1);
                   EXPECT_TRUE(s.FlipImageVertically);
                   EXPECT_EQ(s.FrameLimit, 59.0f);
                   EXPECT_EQ(s.StereoDominantEye, 2);
                   EXPECT_FALSE(s.DevMode);
                   EXPECT_EQ(s.DepthBufferInternalFormat, 0);
                   EXPECT_EQ(s.DepthMapIndex, 0);
                   EXPECT_TRUE(s.KeyBindings.empty());
                 }},
        LoadCase{"lower_case_names.ini",
                 [](const WrapperSettings& s) {
                   EXPECT_EQ(s.RenderMode, 3);
                   EXPECT_TRUE(s.Stereo3D);
                 }},
        LoadCase{"booleans.ini",
                 [](const WrapperSettings& s) {
                   // A boolean text that reads as neither true nor false falls back to the key's
                   // own default, so "2" gives false for SplashScreen but true for VSYNC rather
                   // than being treated as non-zero.
                   EXPECT_TRUE(s.DevMode);        // Yes
                   EXPECT_FALSE(s.SplashScreen);  // 2: key default
                   EXPECT_TRUE(s.VSYNC);          // 2: key default true
                   EXPECT_TRUE(s.Stereo3D);
                   EXPECT_TRUE(s.FlipImageVertically);  // maybe: key default true
                 }},
        LoadCase{"integers.ini",
                 [](const WrapperSettings& s) {
                   EXPECT_EQ(s.Separation, 32u);
                   EXPECT_EQ(s.Interaxial, 8);
                   // Text that is not a number gives the key default, while negative values (-3)
                   // and the int32 maximum are expected to come through as written.
                   EXPECT_EQ(s.RenderMode, 1);  // abc: key default
                   EXPECT_EQ(s.MouseSyncMode, -3);
                   EXPECT_EQ(s.RenderModeMouseSync, std::numeric_limits<int32_t>::max());
                   EXPECT_EQ(s.DepthBufferWidth, 1920);
                   EXPECT_EQ(s.DepthBufferHeight, 1080);
                 }},
        LoadCase{"vr_convergence.ini",
                 [](const WrapperSettings& s) {
                   EXPECT_EQ(s.RenderMode, 1);
                   EXPECT_EQ(s.Convergence, 3.0f);
                   EXPECT_EQ(s.ProfileConvergence, 1);
                 }},
        LoadCase{"negative_convergence.ini",
                 [](const WrapperSettings& s) {
                   // ProfileConvergence is Convergence cut toward zero: -2.7 becomes -2 where
                   // rounding down would give -3, and 4.75 in all_keys becomes 4.
                   EXPECT_EQ(s.Convergence, -2.7f);
                   EXPECT_EQ(s.ProfileConvergence, -2);  // toward zero
                 }},
        LoadCase{"inline_comment.ini",
                 [](const WrapperSettings& s) {
                   EXPECT_EQ(s.RenderMode, 0);
                   EXPECT_EQ(s.Convergence, 0.5f);
                   EXPECT_EQ(s.FrameLimit, 30.0f);
                 }},
        LoadCase{"semicolon_in_value.ini", [](const WrapperSettings& s) { EXPECT_EQ(s.Convergence, 0.5f); }},
        LoadCase{"continuation.ini", [](const WrapperSettings& s) { EXPECT_EQ(s.Separation, 50u); }},
        LoadCase{"dominant_eye_lower_case.ini", [](const WrapperSettings& s) { EXPECT_EQ(s.StereoDominantEye, 2); }},
        LoadCase{"dominant_eye_order.ini", [](const WrapperSettings& s) { EXPECT_EQ(s.StereoDominantEye, 0); }},
        LoadCase{"depth_enumerations.ini",
                 [](const WrapperSettings& s) {
                   EXPECT_EQ(s.DepthMapLiniarisation, 4);
                   EXPECT_EQ(s.DepthBufferInternalFormat, 0x8CAC);
                   EXPECT_EQ(s.DepthMapType, 2);
                   EXPECT_EQ(s.DepthMapIndex, 2);
                 }},
        LoadCase{"depth_fallbacks.ini",
                 [](const WrapperSettings& s) {
                   // A value present but not recognised falls back, and for the format that
                   // fallback is 0x88F0 while an empty file leaves 0, so an unmatched value is not
                   // read like an absent key.
                   EXPECT_EQ(s.DepthMapLiniarisation, 1);
                   EXPECT_EQ(s.DepthBufferInternalFormat, 0x88F0);
                   EXPECT_EQ(s.DepthMapType, 0);  // case-sensitive
                   EXPECT_EQ(s.DepthMapIndex, 0);
                 }},
        LoadCase{"depth_index_text.ini",
                 [](const WrapperSettings& s) {
                   // A non-numeric index reads as 0 in the same file where the format resolves
                   // from its text.
                   EXPECT_EQ(s.DepthMapIndex, 0);
                   EXPECT_EQ(s.DepthBufferInternalFormat, 0x1902);
                 }},
        LoadCase{"crlf.ini",
                 [](const WrapperSettings& s) {
                   EXPECT_TRUE(s.ShaderDump);
                   EXPECT_EQ(s.RenderMode, 2);
                   EXPECT_EQ(s.Separation, 70u);
                   // Carriage returns are removed before parsing, so values on CRLF lines parse
                   // and SettingsText holds none.
                   EXPECT_EQ(s.SettingsText.find('\r'), std::string::npos);
                 }},
        LoadCase{"all_keys.ini",
                 [](const WrapperSettings& s) {
                   // Every key is set away from its default so each can be seen reaching its own
                   // field; the booleans whose default is true are checked as false.
                   EXPECT_TRUE(s.SplashScreen);
                   EXPECT_TRUE(s.ShaderDump);
                   EXPECT_TRUE(s.DevMode);
                   EXPECT_TRUE(s.FlipUIVertically);
                   EXPECT_TRUE(s.Stereo3D);
                   EXPECT_EQ(s.RenderMode, 6);
                   EXPECT_FALSE(s.VSYNC);
                   EXPECT_EQ(s.FrameLimit, 144.5f);
                   EXPECT_TRUE(s.ForceWindowModeSupport);
                   EXPECT_TRUE(s.FullScreenDetection);
                   EXPECT_TRUE(s.ForceNVProfileLoad);
                   EXPECT_TRUE(s.DisableScissorClipping);
                   EXPECT_EQ(s.Separation, 85u);
                   EXPECT_EQ(s.Interaxial, 63);
                   EXPECT_EQ(s.Convergence, 4.75f);
                   EXPECT_EQ(s.ProfileConvergence, 4);
                   EXPECT_EQ(s.MouseSyncMode, 2);
                   EXPECT_EQ(s.RenderModeMouseSync, 3);
                   EXPECT_EQ(s.StereoDominantEye, 1);
                   EXPECT_TRUE(s._3DPostEffect);
                   EXPECT_TRUE(s.OverrideDepthBufferSize);
                   EXPECT_EQ(s.DepthBufferWidth, 2560);
                   EXPECT_EQ(s.DepthBufferHeight, 1440);
                   EXPECT_FALSE(s.FlipImageVertically);
                   EXPECT_EQ(s.DepthBufferInternalFormat, 0x81A6);
                   EXPECT_EQ(s.DepthMapLiniarisation, 2);
                   EXPECT_EQ(s.DepthMapType, 1);
                   EXPECT_EQ(s.DepthMapIndex, 12);
                   EXPECT_EQ(s.DepthMultiplicationFactor, 1.25f);
                   EXPECT_TRUE(s.LegacyMode);
                   EXPECT_EQ(s.LegacyHUDSeparation, 3.5f);
                 }}),
    [](const ::testing::TestParamInfo<LoadCase>& info) {
      // The test name is the fixture name up to its first dot, "crlf.ini" giving "crlf", so
      // fixture names must stay unique before the dot and valid in a test name.
      std::string name = info.param.fixture;
      return name.substr(0, name.find('.'));
    });

// With no file the record keeps its defaults, SettingsText is empty and the log line uses -1 as
// the line number.
TEST(LoadSettings, MissingFileKeepsRecordDefaultsAndLogsMinusOne) {
  GameFolder game(nullptr);
  WrapperSettings s = game.Load();
  ExpectRecordDefaults(s);
  EXPECT_EQ(s.SettingsText, "");
  EXPECT_EQ(game.folder_.Read("Stereoloom.log"), "Parsing Error on Line: -1\n");
}

TEST(LoadSettings, SyntaxErrorAnywhereDisablesTheWholeFile) {
  std::string text = Fixture("missing_bracket.ini");
  GameFolder game(&text);
  WrapperSettings s = game.Load();
  ExpectRecordDefaults(s);  // not even DevMode or RenderMode from the lines before the error
  EXPECT_EQ(s.SettingsText, WithLineFeeds(text));
  EXPECT_EQ(game.folder_.Read("Stereoloom.log"), "Parsing Error on Line: 7\n");
}

// The log is appended to, never truncated: the earlier text stays and each failed load adds its
// own line.
TEST(LoadSettings, ParseErrorLineIsAppendedToAnExistingLog) {
  GameFolder game(nullptr);
  game.folder_.Write("Stereoloom.log", "earlier run\n");
  game.Load();
  game.Load();
  EXPECT_EQ(game.folder_.Read("Stereoloom.log"),
            "earlier run\nParsing Error on Line: -1\nParsing Error on Line: -1\n");
}

// Umlaut, Greek and CJK: no single ANSI code page holds them all, so under Windows (and
// Wine) only the wide file calls reach this folder.
TEST(LoadSettings, AFolderWithANonAsciiNameIsReadAndLoggedTo) {
  testing::TempFolder root;
  // The name is given as UTF-8 bytes, and u8path turns them into a path whatever the narrow code
  // page is.
  const std::string name = "Spiele/\xC3\x9C" "berflieger \xCE\xA9 \xE9\x81\x8A\xE6\x88\xB2";
  const std::filesystem::path folder = root.path() / std::filesystem::u8path(name);
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Stereoloom.ini", std::ios::binary) << "[General]\nDevMode=true\n[Global_3D_Settings]\nStereo3D=true\n";
  // Both LoadSettings and WriteLog find their files through this folder; resetting it to ""
  // afterwards returns later tests to the real executable folder.
  SetExecutableFolderForTesting(folder.u8string());
  WrapperSettings record;
  LoadSettings(&record);
  EXPECT_TRUE(record.Stereo3D);
  EXPECT_TRUE(record.DevMode);
  // WriteLog goes through the global record, so it is set only around the call and cleared so no
  // later test sees a record that has left scope.
  SetGlobalSettings(&record);
  WriteLog("%s", "a line");
  SetGlobalSettings(nullptr);
  SetExecutableFolderForTesting("");
  std::ifstream in(folder / "Stereoloom.log", std::ios::binary);
  // The log is read in binary so the comparison sees the exact bytes, a single line ending in a
  // line feed.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "a line\n");
}

TEST(LoadSettings, NullRecordIsRefused) { EXPECT_EQ(LoadSettings(nullptr), nullptr); }

TEST(SettingsPath, IsTheIniFileInTheExecutableFolder) {
  // The file name is joined with "/" even after a folder written with backslashes.
  SetExecutableFolderForTesting("C:\\Games\\X");
  EXPECT_EQ(SettingsFilePath(), "C:\\Games\\X/Stereoloom.ini");
  SetExecutableFolderForTesting("");
  EXPECT_EQ(SettingsFilePath(), ExecutableFolder() + "/Stereoloom.ini");
}

// The previous global record is put back so tests that run afterwards see what they saw before.
TEST(GlobalSettings, HoldsTheRecordItWasGiven) {
  WrapperSettings* before = GlobalSettings();
  WrapperSettings record;
  SetGlobalSettings(&record);
  EXPECT_EQ(GlobalSettings(), &record);
  SetGlobalSettings(before);
  EXPECT_EQ(GlobalSettings(), before);
}

}  // namespace
}  // namespace sl
