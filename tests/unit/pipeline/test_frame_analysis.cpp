/*
 * Tests the frame-analysis capture and the report it writes. The first group calls the report
 * helpers directly: the folder name built from a broken-down time, PNG encoding, depth-to-grey
 * conversion, and the JSON and HTML built from a hand-made two-draw record. The second group
 * drives the recorder through fake GL. RequestFrameAnalysis arms it, FrameAnalysisAtEyeEnd marks
 * the end of eye 1 or eye 2, and intercepted glDrawArrays calls between those marks are recorded.
 * The capture folder is written under the temporary game folder after the pair's second eye. The
 * fixture resets the process-wide pipeline, hunting, uniform and frame-analysis state around each
 * test, so no recording or highlight carries over.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include "fakes/fake_system_gl.h"
#include "fakes/fake_uniform_gl.h"
#include "fakes/temp_folder.h"
#include "gl/gl_constants.h"
#include "proxy/interception.h"
#include "proxy/own_exports.h"
#include "settings/log.h"
#include "settings/settings.h"
#include "shaders/frame_analysis.h"
#include "shaders/frame_report.h"
#include "shaders/hunting.h"
#include "shaders/pipeline.h"
#include "shaders/uniforms.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// ---------------------------------------------------------------- the report, on its own

TEST(FrameReportTest, FolderNameIsDateThenTime) {
  // tm_year counts years from 1900 and tm_mon counts months from zero, so the expected name adds
  // 1900 and 1 to them. The single-digit day, hour, minute and second come out padded to two
  // digits.
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 6;
  t.tm_hour = 8;
  t.tm_min = 5;
  t.tm_sec = 9;
  EXPECT_EQ(FrameAnalysisFolderName(t), "FrameAnalysis-2026-12-06-080509");
}

TEST(FrameReportTest, PngHoldsThePixelsTopRowFirst) {
  // OpenGL's order: the bottom row (red, green) first, then the top row (blue, white).
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  // Each 2 x 2 image has four channels, so each row is 8 bytes. The last pixel's alpha of 128
  // checks that alpha survives encoding.
  const std::vector<uint8_t> png = EncodePng(2, 2, 4, rgba);
  ASSERT_FALSE(png.empty());
  int w = 0, h = 0, n = 0;
  // Asking stb for 4 channels makes the byte comparison independent of how the PNG stores its
  // channels internally.
  uint8_t* decoded = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 2);
  // The expected bytes are the input rows swapped: the encoder must flip the image so the PNG
  // starts with the top row.
  const uint8_t topDown[] = {0, 0, 255, 255, 255, 255, 255, 128, 255, 0, 0, 255, 0, 255, 0, 255};
  EXPECT_EQ(std::memcmp(decoded, topDown, sizeof topDown), 0);
  stbi_image_free(decoded);
  // A zero width and a three-channel image both yield an empty vector, which is how callers can
  // detect failure.
  EXPECT_TRUE(EncodePng(0, 2, 4, rgba).empty());
  EXPECT_TRUE(EncodePng(2, 2, 3, rgba).empty()) << "only grey and RGBA are written";
}

// Depth 1.0 is the far plane and always becomes 255; the other values spread over 0 to 224 between
// the nearest and farthest drawn depth. In the first row, 0.5 maps to 0, 0.75 to 224, and 0.625,
// halfway between, to 112. With only far-plane values, both bounds report 1.0. A single drawn
// value becomes 0 and is both bounds.
TEST(FrameReportTest, DepthSpreadsTheDrawnRangeAndLeavesTheFarPlaneWhite) {
  struct Row {
    std::vector<float> depth;
    std::vector<uint8_t> grey;
    float nearest, farthest;
  } rows[] = {
      {{0.5f, 0.75f, 1.0f, 0.625f}, {0, 224, 255, 112}, 0.5f, 0.75f},
      {{1.0f, 1.0f}, {255, 255}, 1.0f, 1.0f},
      {{0.25f, 1.0f}, {0, 255}, 0.25f, 0.25f},
  };
  for (const Row& row : rows) {
    // Both start at -1 so the checks prove DepthToGrey writes them in every case, including the
    // all-far-plane one.
    float nearest = -1, farthest = -1;
    EXPECT_EQ(DepthToGrey(row.depth, nearest, farthest), row.grey);
    EXPECT_EQ(nearest, row.nearest);
    EXPECT_EQ(farthest, row.farthest);
  }
}

// Builds one draw per eye, both of program 3 with the same two shaders, plus one 4 x 2 window
// target per eye. The JSON and page tests then see two rows sharing the same program and CRC keys.
// The fragment's replacement name holds a quote and the game folder holds angle brackets, so both
// escapers are exercised; the vertex replacement is left empty.
FrameAnalysisRecord TwoDraws() {
  FrameAnalysisRecord r;
  r.folderName = "FrameAnalysis-2026-12-06-080509";
  r.gameFolder = "Game <1>";
  for (int eye = 1; eye <= 2; ++eye) {
    AnalysedDraw d;
    d.index = eye - 1;
    d.eye = eye;
    d.call = "glDrawArrays";
    d.mode = GL_TRIANGLES;
    d.count = 6;
    d.program = 3;
    // These positional fields appear in the JSON as crc, dump and replacement, and the last as the
    // page's shader link. An empty replacement is written as null.
    d.vertex = {true, 0xf2a09b10, "3_Vertex_f2a09b10.glsl", "", "shaders/3_Vertex_f2a09b10.glsl"};
    d.fragment = {true, 0x26b0985a, "3_Pixel_26b0985a.glsl", "x\"y.glsl", "shaders/3_Pixel_26b0985a.glsl"};
    d.picture = "draws/draw000" + std::to_string(d.index) + ".png";
    r.draws.push_back(d);
    AnalysedTarget t;
    t.eye = eye;
    t.width = 4;
    t.height = 2;
    t.lastDraw = d.index;
    t.color = "targets/eye" + std::to_string(eye) + "-window-color.png";
    r.targets.push_back(t);
  }
  return r;
}

TEST(FrameReportTest, JsonNamesEachDrawAndEscapesText) {
  const std::string json = FrameJson(TwoDraws());
  // Index 1 belongs to eye 2, and the mode is written by its GL name rather than its number.
  EXPECT_NE(json.find("\"index\": 1, \"eye\": 2, \"call\": \"glDrawArrays\", \"mode\": \"GL_TRIANGLES\""),
            std::string::npos);
  EXPECT_NE(json.find("\"crc\": \"f2a09b10\", \"dump\": \"3_Vertex_f2a09b10.glsl\", \"replacement\": null"),
            std::string::npos);
  EXPECT_NE(json.find("\"replacement\": \"x\\\"y.glsl\""), std::string::npos) << "a quote escaped";
  EXPECT_NE(json.find("\"gameFolder\": \"Game <1>\""), std::string::npos);
  // Equal counts of opening and closing braces and brackets are a cheap check that every object
  // and array is closed. None of the record's text contains these characters, so only structure is
  // counted.
  EXPECT_EQ(std::count(json.begin(), json.end(), '{'), std::count(json.begin(), json.end(), '}'));
  EXPECT_EQ(std::count(json.begin(), json.end(), '['), std::count(json.begin(), json.end(), ']'));
}

TEST(FrameReportTest, PageFillsEveryPlaceOfTheTemplateAndFiltersWithoutScript) {
  const std::string page = FrameIndexHtml(TwoDraws(), FrameIndexTemplate());
  // No remaining "{{" means every placeholder in the template was substituted.
  EXPECT_EQ(page.find("{{"), std::string::npos);
  // Filtering must work without script. Each filter is an anchor whose :target state, through a
  // general sibling selector, reveals only the rows carrying the matching class.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_NE(page.find("Game &lt;1&gt;"), std::string::npos);
  EXPECT_EQ(page.find("Game <1>"), std::string::npos);
  // One filter per program and per CRC: a link, the anchor it targets, and the rule it turns on.
  for (const std::string key : {"p3", "cf2a09b10", "c26b0985a"}) {
    EXPECT_NE(page.find("<a href=\"#f-" + key + "\">"), std::string::npos) << key;
    EXPECT_NE(page.find("id=\"f-" + key + "\""), std::string::npos) << key;
    EXPECT_NE(page.find("#f-" + key + ":target ~ table.draws tbody tr." + key), std::string::npos) << key;
  }
  // Each draw row carries all three keys as classes and an id made from its index, so both the CSS
  // rules and in-page links reach it.
  EXPECT_NE(page.find("<tr class=\"p3 cf2a09b10 c26b0985a\" id=\"draw1\">"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"shaders/3_Vertex_f2a09b10.glsl\">"), std::string::npos);
  EXPECT_NE(page.find("<img src=\"targets/eye2-window-color.png\""), std::string::npos);
  EXPECT_NE(page.find("<a href=\"frame.json\">"), std::string::npos);
}

// ---------------------------------------------------------------- recording through the fakes

constexpr unsigned kProgram = 3, kOther = 4;

// Textures for the sampled-texture test: each 2 x 1, number 9 a depth texture; the program's
// one sampler ("scene", location 8) reads unit 1.
int BoundTexture() {
  // Reads the fake's per-unit binding for the currently active unit, so the hooks below answer for
  // whatever texture the code under test has bound. Returns 0 when nothing is bound there.
  testing::FakeSystemGL& fake = testing::FakeSystemGL::Current();
  auto found = fake.unitIntegers.find({GL_TEXTURE_BINDING_2D, fake.activeTexture - GL_TEXTURE0});
  return found == fake.unitIntegers.end() ? 0 : found->second;
}
// Every texture is 2 x 1. Texture 9 reports a depth format and all others RGBA8, which decides how
// the recorder reads each one back.
void SL_APIENTRY TexLevelParameter(unsigned, int, unsigned pname, int* out) {
  if (pname == GL_TEXTURE_WIDTH) *out = 2;
  if (pname == GL_TEXTURE_HEIGHT) *out = 1;
  if (pname == GL_TEXTURE_INTERNAL_FORMAT) *out = BoundTexture() == 9 ? GL_DEPTH_COMPONENT24 : GL_RGBA8;
}
// Logs each read with the bound texture, format and type so the test can check which textures were
// read and how. Only depth-as-float and RGBA-byte requests get pixels: 2 floats or 8 bytes for the
// 2 x 1 texture.
void SL_APIENTRY TexImage(unsigned, int, unsigned format, unsigned type, void* pixels) {
  testing::FakeSystemGL::Current().Record(testing::Format("glGetTexImage(%d,%#x,%#x)", BoundTexture(), format, type));
  if (format == GL_DEPTH_COMPONENT && type == GL_FLOAT) {
    const float depth[2] = {0.25f, 1.0f};
    std::memcpy(pixels, depth, sizeof depth);
  } else if (format == GL_RGBA && type == GL_UNSIGNED_BYTE) {
    const uint8_t rgba[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::memcpy(pixels, rgba, sizeof rgba);
  }
}
// The program reports two active uniforms, which ActiveUniform below describes.
void SL_APIENTRY ProgramParameter(unsigned, unsigned pname, int* out) {
  if (pname == GL_ACTIVE_UNIFORMS) *out = 2;
}
// Index 0 is a float named g_eye and index 1 the sampler named scene. size acts as the name
// buffer's capacity, and snprintf truncates to it, while length reports the full name length.
void SL_APIENTRY ActiveUniform(unsigned, unsigned index, int size, int* length, int* count, unsigned* type, char* name) {
  const char* text = index == 0 ? "g_eye" : "scene";
  std::snprintf(name, static_cast<size_t>(size), "%s", text);
  *length = static_cast<int>(std::strlen(text));
  *count = 1;
  *type = index == 0 ? GL_FLOAT : GL_SAMPLER_2D;
}
// Location 8, the sampler's, answers unit 1; any other location answers 0.
void SL_APIENTRY UniformInteger(unsigned, int location, int* out) { *out = location == 8 ? 1 : 0; }

class FrameAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetInterceptionSlotsForTesting();
    ResetUniformStateForTesting();
    InjectionSettings injection;
    injection.Enable = true;
    // Fills the custom parameter list with 100 default entries.
    injection.customParams.assign(100, CustomParams{});
    ResetShaderPipelineForTesting(injection);
    ResetHuntingForTesting();
    ResetFrameAnalysisForTesting();
    // Developer mode is on because the highlight depends on it, as HighlightNeedsDeveloperMode
    // shows.
    settings.DevMode = true;
    settings.FrameAnalysisSizeLimit = 256;
    SetGlobalSettings(&settings);
    StereoState& state = GetStereoState();
    // The 4 x 2 render size matches the viewport answered below.
    state.renderWidth = 4;
    state.renderHeight = 2;
    // Every draw sees program 3 as current unless a test changes this answer.
    gl.integers[GL_CURRENT_PROGRAM] = {static_cast<int>(kProgram)};
    gl.integers[GL_VIEWPORT] = {0, 0, 4, 2};
    // Records program 3's shaders with CRCs abc and def, which name the dumps 3_Vertex_abc.glsl
    // and 3_Pixel_def.glsl that later tests check for.
    GetShaderPipeline().registry.Append(ShaderRecord{kProgram, 0, 0xabc, GL_VERTEX_SHADER, "void main(){}", "", ""});
    GetShaderPipeline().registry.Append(ShaderRecord{kProgram, 0, 0xdef, GL_FRAGMENT_SHADER, "void main(){}", "", ""});
  }
  // Clears the process-wide state again so a recording or highlight still running cannot leak into
  // the next test.
  void TearDown() override {
    ResetFrameAnalysisForTesting();
    ResetHuntingForTesting();
    GetStereoState().renderWidth = GetStereoState().renderHeight = 0;
    SetGlobalSettings(nullptr);
    ResetInterceptionSlotsForTesting();
  }
  // Counts only the draws that reached the fake, so a passed-through draw counts 1 and a
  // highlighted one 2.
  int Draws() const {
    return static_cast<int>(std::count_if(gl.calls.begin(), gl.calls.end(), [](const std::string& c) {
      return c.rfind("glDrawArrays(", 0) == 0;
    }));
  }
  // The log file may not exist if nothing was logged; returning an empty string then keeps the
  // find() checks simple.
  std::string Log() { return folder.Exists(LogFileName()) ? folder.Read(LogFileName()) : std::string(); }
  // Lists the capture folders in the game folder by their name prefix; the tests expect one at
  // most.
  std::vector<std::filesystem::path> Written() const {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      if (entry.path().filename().string().rfind("FrameAnalysis-", 0) == 0) found.push_back(entry.path());
    return found;
  }

  testing::TempGameFolder folder;
  WrapperSettings settings;
  testing::FakeSystemGL gl;
  testing::FakeUniformGL uniforms{gl};
};

TEST_F(FrameAnalysisTest, IdleDrawsGoStraightToTheSystem) {
  FrameAnalysisAtEyeEnd(2);
  EXPECT_FALSE(DrawWatched());
  gl.calls.clear();
  // With no request, the recorder is not watching, and the draw is forwarded unchanged as the
  // single system call.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(gl.calls, (std::vector<std::string>{"glDrawArrays(4,0,3)"}));
}

TEST_F(FrameAnalysisTest, RecordsTheNextPairFromItsLeftEyeAndWritesTheFolderAfterItsRightEye) {
  RequestFrameAnalysis();
  FrameAnalysisAtEyeEnd(1);  // a left eye ends: the pair starts only after a right eye
  EXPECT_FALSE(DrawWatched());
  // This draw happens before the pair starts, so it must not appear in the report.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  FrameAnalysisAtEyeEnd(2);
  // Ending eye 2 starts the pair, so the next frame's eye 1 is recorded first.
  ASSERT_TRUE(DrawWatched());
  gl.calls.clear();
  glDrawArrays(GL_TRIANGLES, 0, 6);
  // Recording must not issue any draws of its own on top of the game's.
  EXPECT_EQ(Draws(), 1) << "recording draws once";
  FrameAnalysisAtEyeEnd(1);
  glDrawArrays(GL_TRIANGLE_STRIP, 2, 4);
  // The pair's eye 2 ends here: recording stops and the folder is written.
  FrameAnalysisAtEyeEnd(2);
  EXPECT_FALSE(DrawWatched());
  EXPECT_FALSE(FrameAnalysisRecording());

  const std::vector<std::filesystem::path> written = Written();
  ASSERT_EQ(written.size(), 1u);
  const std::string dir = written[0].filename().string();
  const std::string json = folder.Read(dir + "/frame.json");
  EXPECT_NE(json.find("{\"index\": 0, \"eye\": 1, \"call\": \"glDrawArrays\", \"mode\": \"GL_TRIANGLES\", \"count\": 6"),
            std::string::npos);
  EXPECT_NE(json.find("{\"index\": 1, \"eye\": 2, \"call\": \"glDrawArrays\", \"mode\": \"GL_TRIANGLE_STRIP\", "
                      "\"count\": 4, \"first\": 2"),
            std::string::npos);
  // Only two draws were recorded, with indices 0 and 1.
  EXPECT_EQ(json.find("\"index\": 2"), std::string::npos) << "the draw before the pair is not in it";
  // The CRCs and dump name come from the fixture's registry entries for program 3.
  EXPECT_NE(json.find("\"program\": 3, \"vertex\": {\"crc\": \"abc\", \"dump\": \"3_Vertex_abc.glsl\""),
            std::string::npos);
  // Besides frame.json, the folder holds the page, both shader dumps and one colour picture per
  // eye's window target.
  for (const char* file : {"/index.html", "/shaders/3_Vertex_abc.glsl", "/shaders/3_Pixel_def.glsl",
                           "/targets/eye1-window-color.png", "/targets/eye2-window-color.png"})
    EXPECT_TRUE(folder.Exists(dir + file)) << file;
  EXPECT_NE(Log().find("Frame analysis written to "), std::string::npos);
}

TEST_F(FrameAnalysisTest, AFolderThatCannotBeMadeIsOneLogLineAndNoRecording) {
  // Files where the folders of the next seconds would go: their subfolders cannot be made.
  const std::time_t now = std::time(nullptr);
  // Four consecutive seconds are blocked so creation still fails if the clock moves on between
  // here and the request.
  for (std::time_t t = now; t < now + 4; ++t) {
    std::tm local{};
#ifdef _WIN32
    // localtime_s and localtime_r are each platform's thread-safe way to fill a local broken-down
    // time.
    localtime_s(&local, &t);
#else
    localtime_r(&t, &local);
#endif
    folder.Write(FrameAnalysisFolderName(local), "in the way");
  }
  RequestFrameAnalysis();
  FrameAnalysisAtEyeEnd(2);
  EXPECT_FALSE(DrawWatched());
  gl.calls.clear();
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // The draw goes straight through and nothing is recorded.
  EXPECT_EQ(Draws(), 1);
  const std::string log = Log();
  const std::string line = "Frame analysis: the folder ";
  ASSERT_NE(log.find(line), std::string::npos) << log;
  // Searching again from just after the first hit proves the message is logged once, not once per
  // draw or eye.
  EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "one line";
  EXPECT_NE(log.find("could not be created; nothing recorded"), std::string::npos);
}

TEST_F(FrameAnalysisTest, WithDepth3DARequestSaysWhyAndRecordsNothing) {
  // With 3DPostEffect on, the request is refused at the eye end, the reason is logged, and no
  // folder is written.
  settings._3DPostEffect = true;
  RequestFrameAnalysis();
  FrameAnalysisAtEyeEnd(2);
  EXPECT_FALSE(DrawWatched());
  EXPECT_NE(Log().find("Frame analysis: not offered with 3DPostEffect; nothing recorded"), std::string::npos);
  EXPECT_TRUE(Written().empty());
}

TEST_F(FrameAnalysisTest, HighlightDrawsTheHuntedProgramTwiceAndPutsTheStateBack) {
  settings.HuntingHighlight = true;
  GetHuntingState().SelectedVertexProgram = static_cast<int32_t>(kProgram);
  // These masks, depth function and logic-op mode are what the highlight must restore after its
  // second draw.
  gl.booleans[GL_COLOR_WRITEMASK] = {1, 1, 1, 1};
  gl.booleans[GL_DEPTH_WRITEMASK] = {1};
  gl.integers[GL_DEPTH_FUNC] = {GL_LESS};
  gl.integers[GL_LOGIC_OP_MODE] = {GL_COPY};
  // Nothing is requested here: the highlight alone makes draws watched.
  FrameAnalysisAtEyeEnd(2);  // flash on for the first pairs
  ASSERT_TRUE(DrawWatched());
  gl.calls.clear();
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // Expected order: logic op is enabled, then the game's draw. A second draw of the same geometry
  // follows, writing only red and blue, with depth writes off and the depth test changed from
  // GL_LESS to GL_LEQUAL so it passes where the first draw wrote depth. Depth function, depth
  // mask, colour mask and logic op are then restored in reverse order.
  const std::vector<std::string> expected = {
      "glEnable(0xbf2)",   "glDrawArrays(4,0,3)", "glColorMask(1,0,1,0)", "glDepthMask(0)",
      "glDepthFunc(0x203)", "glDrawArrays(4,0,3)", "glDepthFunc(0x201)",   "glDepthMask(1)",
      "glColorMask(1,1,1,1)", "glDisable(0xbf2)"};
  // Queries and proc lookups are dropped so only state changes and draws are compared.
  std::vector<std::string> state;
  for (const std::string& c : gl.calls)
    if (c.rfind("glGet", 0) != 0 && c.rfind("glIsEnabled", 0) != 0 && c.rfind("wglGetProcAddress", 0) != 0)
      state.push_back(c);
  EXPECT_EQ(state, expected);

  gl.integers[GL_CURRENT_PROGRAM] = {static_cast<int>(kOther)};
  gl.calls.clear();
  glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(Draws(), 1) << "another program draws as before";

  // The flash goes off after some pairs, in both eyes alike, and comes back.
  gl.integers[GL_CURRENT_PROGRAM] = {static_cast<int>(kProgram)};
  // Records one draw count per pair from eye 1; eye 2 must match it, so the flash only switches
  // between pairs.
  std::vector<int> perPair;
  for (int pair = 0; pair < 12; ++pair) {
    for (int eye = 1; eye <= 2; ++eye) {
      gl.calls.clear();
      glDrawArrays(GL_TRIANGLES, 0, 3);
      if (eye == 1) perPair.push_back(Draws());
      else EXPECT_EQ(Draws(), perPair.back()) << "pair " << pair << ": the eyes differ";
      FrameAnalysisAtEyeEnd(eye);
    }
  }
  // Over twelve pairs both counts occur: some pairs draw twice (flash on) and some once (flash
  // off).
  EXPECT_NE(std::count(perPair.begin(), perPair.end(), 2), 0);
  EXPECT_NE(std::count(perPair.begin(), perPair.end(), 1), 0);

  ToggleHuntingHighlight();
  EXPECT_FALSE(HuntingHighlightOn());
  FrameAnalysisAtEyeEnd(2);
  EXPECT_FALSE(DrawWatched()) << "the toggle turned it off at the next swap";
}

TEST_F(FrameAnalysisTest, SampledTexturesArePicturedOnceEachAndTheOthersListed) {
  // Provides glActiveTexture so the recorder can switch units to query each one.
  gl.Provide({"glActiveTexture"});
  gl.procs["glGetProgramiv"] = reinterpret_cast<void*>(&ProgramParameter);
  gl.procs["glGetActiveUniform"] = reinterpret_cast<void*>(&ActiveUniform);
  gl.procs["glGetUniformiv"] = reinterpret_cast<void*>(&UniformInteger);
  // The texture queries are reached through dispatch entries rather than proc lookups, so the
  // hooks are installed there.
  gl::EntryPointer(gl::Entry::glGetTexLevelParameteriv) = reinterpret_cast<void*>(&TexLevelParameter);
  gl::EntryPointer(gl::Entry::glGetTexImage) = reinterpret_cast<void*>(&TexImage);
  uniforms.locations["scene"] = 8;
  // The game's active unit is 3, which the sampler does not use, so restoring it is observable.
  gl.activeTexture = GL_TEXTURE0 + 3;
  gl.integers[GL_ACTIVE_TEXTURE] = {GL_TEXTURE0 + 3};  // what the fake's glGetIntegerv answers for it
  // Unit 0 holds texture 5, which no sampler reads; unit 1, read by scene, holds 7.
  gl.unitIntegers[{GL_TEXTURE_BINDING_2D, 0}] = 5;
  gl.unitIntegers[{GL_TEXTURE_BINDING_2D, 1}] = 7;
  RequestFrameAnalysis();
  FrameAnalysisAtEyeEnd(2);
  // Three draws sample 7, then 9, then 7 again; the second draw of 7 must not trigger another
  // read.
  glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.unitIntegers[{GL_TEXTURE_BINDING_2D, 1}] = 9;
  glDrawArrays(GL_TRIANGLES, 0, 3);
  gl.unitIntegers[{GL_TEXTURE_BINDING_2D, 1}] = 7;
  glDrawArrays(GL_TRIANGLES, 0, 3);
  EXPECT_EQ(gl.activeTexture, GL_TEXTURE0 + 3u) << "the game's active unit put back";
  // Ending eye 1 and then eye 2 finishes the pair and writes the folder.
  FrameAnalysisAtEyeEnd(1);
  FrameAnalysisAtEyeEnd(2);

  std::vector<std::string> reads;
  for (const std::string& c : gl.calls)
    if (c.rfind("glGetTexImage", 0) == 0) reads.push_back(c);
  // Texture 7 is read once as RGBA bytes, and texture 9, the depth texture, once as floats.
  EXPECT_EQ(reads, (std::vector<std::string>{"glGetTexImage(7,0x1908,0x1401)", "glGetTexImage(9,0x1902,0x1406)"}));
  const std::vector<std::filesystem::path> written = Written();
  ASSERT_EQ(written.size(), 1u);
  const std::string dir = written[0].filename().string();
  const std::string json = folder.Read(dir + "/frame.json");
  // Texture 5 is listed with its size and format but has no picture, since no sampler reads unit
  // 0.
  EXPECT_NE(json.find("{\"unit\": 0, \"name\": 5, \"target\": \"GL_TEXTURE_2D\", \"width\": 2, \"height\": 1, "
                      "\"format\": \"GL_RGBA8\", \"sampled\": false, \"picture\": null}"),
            std::string::npos);
  EXPECT_NE(json.find("\"unit\": 1, \"name\": 9, \"target\": \"GL_TEXTURE_2D\", \"width\": 2, \"height\": 1, "
                      "\"format\": \"GL_DEPTH_COMPONENT24\", \"sampled\": true, \"picture\": \"textures/texture9.png\""),
            std::string::npos);
  // The colour texture as it was read, the depth one as grey (near black, the far plane white).
  auto decode = [&](const std::string& name, int channels) {
    const std::string png = folder.Read(dir + "/textures/" + name);
    int w = 0, h = 0, n = 0;
    uint8_t* pixels = stbi_load_from_memory(reinterpret_cast<const uint8_t*>(png.data()), static_cast<int>(png.size()),
                                            &w, &h, &n, channels);
    std::vector<uint8_t> result;
    if (pixels) result.assign(pixels, pixels + w * h * channels);
    stbi_image_free(pixels);
    return result;
  };
  EXPECT_EQ(decode("texture7.png", 4), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
  // Depths 0.25 and 1.0 trace like DepthToGrey's third row: the only drawn depth becomes 0 and the
  // far plane 255.
  EXPECT_EQ(decode("texture9.png", 1), (std::vector<uint8_t>{0, 255}));
  EXPECT_FALSE(folder.Exists(dir + "/textures/texture5.png")) << "an unsampled texture has no picture";
}

TEST_F(FrameAnalysisTest, HighlightNeedsDeveloperMode) {
  settings.HuntingHighlight = true;
  // With DevMode off, a selected program plus HuntingHighlight is not enough to watch draws.
  settings.DevMode = false;
  GetHuntingState().SelectedVertexProgram = static_cast<int32_t>(kProgram);
  FrameAnalysisAtEyeEnd(2);
  EXPECT_FALSE(DrawWatched());
}

}  // namespace
}  // namespace sl
