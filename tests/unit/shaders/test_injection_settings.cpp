/*
 * Checks how ReadInjectionSettings turns INI text into an InjectionSettings record. Each test
 * builds text, parses it and compares fields of the result. The cases cover the boolean switches,
 * the numbered families and their stopping rules, quote and escape handling, operation words, the
 * hundred custom parameter sections, whole-file syntax errors and file loading. One test passes
 * the record to InjectVertexStereo to show the keys reach the rewritten shader. The last test
 * holds the reader to the settings key table.
 */
#include "shaders/injection_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/ini_reader.h"
#include "shaders/injection.h"
#include "unit/settings/settings_key_lookups.h"

namespace sl {
namespace {

// Parses the text as one whole INI file, so a syntax error anywhere in it affects the result, then
// reads the injection record from that reader.
InjectionSettings Read(const std::string& text) { return ReadInjectionSettings(IniReader::FromText(text)); }

using Points = std::vector<std::string>;

// Copies a family into a vector, so one EXPECT_EQ compares all ten entries and prints them on
// failure.
Points VertexPoints(const InjectionSettings& s) {
  return Points(s.vertex.injectionPoints.begin(), s.vertex.injectionPoints.end());
}
Points VertexStrings(const InjectionSettings& s) {
  return Points(s.vertex.stereoStrings.begin(), s.vertex.stereoStrings.end());
}

// What every unread injection point holds when nothing ends its family early.
const Points kNulls(10, "NULL");

// Yes, 1 and upper-case ON all read as true, while a word outside the rule, such as maybe, reads
// as false.
TEST(InjectionSettings, SwitchesUseTheBooleanRule) {
  const InjectionSettings s = Read(
      "[Shader_Stereo_Injection]\n"
      "Enable = yes\n"
      "EnableUnity5 = 1\n"
      "GenerateUniqueCRC32 = maybe\n"
      "VertexAutoStereoInjectionInfo = ON\n");
  EXPECT_TRUE(s.Enable);
  EXPECT_TRUE(s.EnableUnity5);
  EXPECT_FALSE(s.GenerateUniqueCRC32);
  EXPECT_TRUE(s.VertexAutoStereoInjectionInfo);
}

// Absent means off: a hand-tuned file keeps its exact behaviour.
TEST(InjectionSettings, AutoInjectionIsOffUnlessTurnedOn) {
  EXPECT_FALSE(Read("[Shader_Stereo_Injection]\nEnable = true\n").AutoInjection);
  EXPECT_TRUE(Read("[Shader_Stereo_Injection]\nAutoInjection = true\n").AutoInjection);
  EXPECT_FALSE(Read("[Shader_Stereo_Injection]\nAutoInjection = false\n").AutoInjection);
  // The key counts only inside [Shader_Stereo_Injection]; the same line under [General] leaves it
  // off.
  EXPECT_FALSE(Read("[General]\nAutoInjection = true\n").AutoInjection);
}

// How far each family is read, and what the entries left over hold.
TEST(InjectionSettings, FamiliesStopWhereTheirRuleSays) {
  // Points and strings stop differently. A missing point becomes the text NULL and reading goes
  // on, but an empty point ends the family, leaving every later entry empty. A missing string ends
  // the strings at once. Quoting an empty point keeps it empty without ending the family: case
  // four reads a, b, empty, d, then six NULLs.
  struct Case {
    const char* name;
    std::string keys;
    Points points, strings;
  } cases[] = {
      {"nothing given: points are the text NULL, strings empty", "", kNulls, Points(10, "")},
      {"missing point 3 is NULL and point 4 is still read",
       "VertexInjectionPoint1=a\nVertexInjectionPoint2=b\nVertexInjectionPoint4=d\n",
       {"a", "b", "NULL", "d", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}, Points(10, "")},
      {"empty point 3 ends the family, point 4 is not read",
       "VertexInjectionPoint1=a\nVertexInjectionPoint2=b\nVertexInjectionPoint3=\nVertexInjectionPoint4=d\n",
       {"a", "b", "", "", "", "", "", "", "", ""}, Points(10, "")},
      {"two quotes give an empty point 3 and reading goes on",
       "VertexInjectionPoint1=a\nVertexInjectionPoint2=b\nVertexInjectionPoint3=\"\"\nVertexInjectionPoint4=d\n",
       {"a", "b", "", "d", "NULL", "NULL", "NULL", "NULL", "NULL", "NULL"}, Points(10, "")},
      {"missing string 3 ends the strings, string 4 is not read",
       "VertexStereoString1=s1\nVertexStereoString2=s2\nVertexStereoString4=s4\n", kNulls,
       {"s1", "s2", "", "", "", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    const InjectionSettings s = Read("[Shader_Stereo_Injection]\n" + c.keys);
    EXPECT_EQ(VertexPoints(s), c.points) << c.name;
    EXPECT_EQ(VertexStrings(s), c.strings) << c.name;
  }
}

// Each value goes to four keys. Points and uniform injections keep backslash-n as two characters,
// while both stereo string families turn it into a line feed. Only the text inside the first pair
// of quotes is kept, an unclosed quote runs to the end, and other backslash sequences stay as
// written.
TEST(InjectionSettings, QuotesAndLineFeedsInTexts) {
  struct Case {
    const char* value;
    std::string point, stereo;
  } cases[] = {
      {"gl_Position", "gl_Position", "gl_Position"},
      {"\"gl_Position = \"", "gl_Position = ", "gl_Position = "},
      {"before\"in side\"after\"more\"", "in side", "in side"},
      {"\"no closing quote", "no closing quote", "no closing quote"},
      {"\"x += 1.0;\\n\"", "x += 1.0;\\n", "x += 1.0;\n"},
      {"a\\nb\\n\\nc", "a\\nb\\n\\nc", "a\nb\n\nc"},
      {"back\\slash \\N", "back\\slash \\N", "back\\slash \\N"},
      // The grammar ends the value at " ;" before any quote is looked at.
      {"\"a ; b\"", "a", "a"},
  };
  for (const Case& c : cases) {
    const InjectionSettings s = Read(std::string("[Shader_Stereo_Injection]\nVertexInjectionPoint1=") +
                                     c.value + "\nVertexStereoString1=" + c.value +
                                     "\nPixelStereoString1=" + c.value + "\nUniformInjection1=" + c.value + "\n");
    EXPECT_EQ(s.vertex.injectionPoints[0], c.point) << c.value;
    EXPECT_EQ(s.uniformInjections[0], c.point) << c.value;
    EXPECT_EQ(s.vertex.stereoStrings[0], c.stereo) << c.value;
    EXPECT_EQ(s.pixel.stereoStrings[0], c.stereo) << c.value;
  }
}

// Only the exact lower-case word insert selects Insert; every other word falls to Replace. The
// family stops at the missing seventh key, so the eighth is never read.
TEST(InjectionSettings, OperationsAreCaseSensitiveWords) {
  const InjectionSettings s = Read(
      "[Shader_Stereo_Injection]\n"
      "PixelOperation1 = insert\n"
      "PixelOperation2 = Insert\n"
      "PixelOperation3 = replace\n"
      "PixelOperation4 = insert or replace\n"
      "PixelOperation5 = append\n"
      "PixelOperation6 = INSERT\n"
      "PixelOperation8 = insert\n");  // after the missing 7: not read
  using Op = InjectionOperation;
  const std::array<Op, kInjectionPointCount> expected = {Op::Insert,  Op::Replace, Op::Replace, Op::Insert,
                                                          Op::Replace, Op::Replace, Op::Replace, Op::Replace,
                                                          Op::Replace, Op::Replace};
  EXPECT_EQ(s.pixel.operations, expected);
  EXPECT_EQ(s.vertex.operations, (std::array<Op, kInjectionPointCount>{}));
}

// Sections 1 to 100 fill entries 0 to 99, and the lower-case name for 100 still matches. Section
// 101 is ignored and a hex ProgId of 0x10 reads as 16. An entry with no section keeps ProgId -1
// and all floats at zero.
TEST(InjectionSettings, CustomParamsForEveryNumberFrom1To100) {
  const InjectionSettings s = Read(
      "[Stereo_Custom_Params_2]\nProgId = 0x10\nx = 1.5\nw = -1.0\n"
      "[stereo_custom_params_100]\nProgId = 7\ny = 2.5\n"
      "[Stereo_Custom_Params_101]\nProgId = 9\n");
  ASSERT_EQ(s.customParams.size(), 100u);
  for (size_t i = 0; i < s.customParams.size(); ++i) {
    const CustomParams& p = s.customParams[i];
    const CustomParams expected = i == 1    ? CustomParams{16, 1.5f, 0.0f, 0.0f, -1.0f}
                                  : i == 99 ? CustomParams{7, 0.0f, 2.5f, 0.0f, 0.0f}
                                            : CustomParams{-1, 0.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(p.ProgId, expected.ProgId) << "entry " << i;
    EXPECT_EQ(p.x, expected.x) << "entry " << i;
    EXPECT_EQ(p.y, expected.y) << "entry " << i;
    EXPECT_EQ(p.z, expected.z) << "entry " << i;
    EXPECT_EQ(p.w, expected.w) << "entry " << i;
  }
}

// Shared by the error, file and rewrite tests; the stereo string begins with an escaped line feed.
const char kGoodFile[] =
    "[General]\nDevMode = true\n"
    "[Shader_Stereo_Injection]\n"
    "Enable = true\n"
    "UniformInjection1 = \"#version\"\n"
    "VertexInjectionPoint1 = \"gl_Position = p;\"\n"
    "VertexStereoString1 = \"\\ngl_Position.x += g_eye * g_eye_separation;\"\n"
    "VertexOperation1 = insert\n"
    "[Stereo_Custom_Params_1]\nProgId = 3\n";

// A single faulty line anywhere in the file, even outside the section, turns injection off.
TEST(InjectionSettings, SyntaxErrorAnywhereLeavesTheDefaultRecord) {
  // One copy starts with an unclosed section header, the other ends with a line lacking an equals
  // sign. The default record differs from a valid empty file: it has no custom entries, and its
  // points are empty rather than NULL.
  for (const std::string& broken : {std::string("[Depth_3D\n") + kGoodFile, kGoodFile + std::string("no equals sign\n")}) {
    const InjectionSettings s = Read(broken);
    EXPECT_FALSE(s.Enable);
    EXPECT_TRUE(s.customParams.empty());
    EXPECT_EQ(VertexPoints(s), Points(10, ""));
    EXPECT_EQ(s.uniformInjections[0], "");
  }
  EXPECT_TRUE(Read(kGoodFile).Enable);
}

TEST(InjectionSettings, FileIsReadAndMissingFileGivesTheDefaultRecord) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / "sl_injection_settings_test";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "Stereoloom.ini").string();
  { std::ofstream(path, std::ios::binary) << kGoodFile; }
  const InjectionSettings s = ReadInjectionSettingsFile(path);
  // The folder is removed before the checks, so a failing expectation leaves no file behind and
  // the second read finds the path missing.
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(s.Enable);
  EXPECT_EQ(s.customParams.at(0).ProgId, 3);

  const InjectionSettings missing = ReadInjectionSettingsFile(path);
  EXPECT_FALSE(missing.Enable);
  EXPECT_TRUE(missing.customParams.empty());
}

// What a shader fixer writes is what the shader gets.
TEST(InjectionSettings, FileDrivesTheRewrite) {
  const InjectionSettings s = Read(kGoodFile);
  ShaderMarkerCounter markers;
  // The point is found and, with the insert operation, the stereo string goes right after it with
  // its escape made a real line feed. The uniform block lands after the line holding #version.
  const InjectionResult r = InjectVertexStereo("#version 330\nvoid main() {\n  gl_Position = p; x = 1;\n}\n", 1, s, markers);
  EXPECT_EQ(r.text, "#version 330\n" + std::string(kVertexUniformBlock) +
                        "void main() {\n  gl_Position = p;\ngl_Position.x += g_eye * g_eye_separation; x = 1;\n}\n");
}

}  // namespace
}  // namespace sl

namespace sl {
namespace {

// The injection reader asks for the table's injection keys and no others.
TEST(InjectionSettings, ReadsTheTablesKeysAndNothingElse) {
  // The text holds every injection key in the table. The two empty lists mean no key outside the
  // table was asked for and no table key was skipped.
  const IniReader ini = IniReader::FromText(testing::IniOfEveryKey(SettingsReader::kInjection));
  testing::LookupRecorder recorder;
  const InjectionSettings s = ReadInjectionSettings(ini);
  EXPECT_EQ(s.customParams.size(), 100u);
  EXPECT_EQ(recorder.OutsideTheTable(), std::vector<std::string>{});
  EXPECT_EQ(recorder.NotRead(SettingsReader::kInjection), std::vector<std::string>{});
}

}  // namespace
}  // namespace sl
