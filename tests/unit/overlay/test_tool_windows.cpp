// The tool windows drawn headless and used with mouse clicks and typed characters: the shader
// manager windows, the shader and settings editors, the depth editors and the log viewer.
#include <gtest/gtest.h>

#include <cstdint>

#include <fstream>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "depth3d/depth3d_effect.h"
#include "depth3d/depth_sources.h"
#include "fakes/headless_imgui.h"
#include "fakes/temp_folder.h"
#include "gl/gl_constants.h"
#include "overlay/overlay_frame.h"
#include "overlay/overlay_state.h"
#include "overlay/safe_file.h"
#include "overlay/shader_windows.h"
#include "overlay/tool_windows.h"
#include "settings/settings.h"
#include "shaders/hunting.h"
#include "shaders/pipeline.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

using testing::UiFrame;
using testing::UiLine;
using testing::UiWindow;

// Each texture name the depth editor asks to preview is appended here through kActions. Tests read
// back() to see the most recent preview, and SetUp empties the list before every test.
std::vector<uint32_t> g_previewed;
// Counts the rebuild requests made through kActions. SetUp sets it to 0, and the Depth3D shader
// editor test expects exactly 1 after a single save.
int g_rebuilds = 0;
void RecordPreview(uint32_t name) { g_previewed.push_back(name); }
// The second depth editor action takes a string and does nothing, so headless frames never stop on
// it.
void NoGLError(const char*) {}
void CountRebuild() { ++g_rebuilds; }
// The table has static storage, so the pointer SetUp hands to SetDepthEditorActionsForTesting
// stays valid for the whole run. Its entries follow the struct's order: preview, the string
// action, then rebuild.
const DepthEditorActions kActions = {&RecordPreview, &NoGLError, &CountRebuild};

// Each test puts a window's draw call in body and drives it one frame at a time with Frame().
// Find, Exact, Click, Shown and Dump all read `last`, so they see the screen as it was after the
// most recent frame, including the release frame of a click.
class ToolWindows : public ::testing::Test {
 protected:
  // Every global the tool windows read is reset here, so no test sees another's selections,
  // registry records, depth candidates or open windows. The overlay is made visible and the render
  // size is set to 1920 x 1080.
  void SetUp() override {
    SetGlobalSettings(&settings);
    ResetToolWindowsForTesting();
    SetDepthEditorActionsForTesting(&kActions);
    ResetHuntingForTesting();
    ResetShaderPipelineForTesting(InjectionSettings());
    ResetDepth3DEffectForTesting();
    DepthCandidates().Clear();
    g_previewed.clear();
    g_rebuilds = 0;
    ResetOverlayStateForTesting();
    GetOverlayState().overlayVisible = true;
    StereoState& state = GetStereoState();
    state.renderWidth = 1920;
    state.renderHeight = 1080;
    // Width of one "a" at size 13. Click and TypeInto multiply a character index by it to turn a
    // position within a line's text into an x coordinate, which assumes every character has this
    // same width. The 7 it replaces is only a starting value.
    advance = ImGui::GetIO().Fonts->Fonts[0]->CalcTextSizeA(13.0f, 1000, 0, "a").x;
    ImGui::GetIO().MouseDoubleClickTime = 0;  // clicks in a row stay single clicks
  }
  // The file operations go back to nullptr, which the failed-save tests also use to restore the
  // real file calls. The global settings pointer is cleared because it points at this fixture's
  // member, which dies with the fixture.
  void TearDown() override {
    ResetOverlayStateForTesting();
    ResetToolWindowsForTesting();
    SetFileOpsForTesting(nullptr);
    SetGlobalSettings(nullptr);
    DepthCandidates().Clear();
  }

  // Draws one frame of body in the current headless context and keeps the result in `last` for the
  // lookups below.
  UiFrame Frame() { return last = current->Frame(body); }
  // The first drawn line holding `text` (in windows whose name starts with `window`).
  const UiLine* Find(const std::string& text, const std::string& window = "") const {
    for (const UiWindow& w : last.windows) {
      // A prefix match on the window name; an empty `window` matches every window. For example,
      // "Replaced Shaders Editor/Shader Selection" picks out only that child list.
      if (w.name.compare(0, window.size(), window) != 0) continue;
      for (const UiLine& line : w.lines)
        if (line.text.find(text) != std::string::npos) return &line;
    }
    return nullptr;
  }
  // The button is pressed in one frame and released in the next, because ImGui reports the click
  // on release over the item that was pressed. The mouse position stays at (x, y) afterwards.
  void ClickAt(float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = true;
    Frame();
    io.MouseDown[0] = false;
    Frame();
  }
  // The line that is exactly `text` (a button alone on its line).
  const UiLine* Exact(const std::string& text) const {
    for (const UiWindow& w : last.windows)
      if (const UiLine* line = w.Line(text)) return line;
    return nullptr;
  }
  // Clicks the middle of `text` where it is drawn (a line of exactly that text first); false
  // when it is not shown.
  bool Click(const std::string& text, const std::string& window = "") {
    // The exact-line search is tried only when no window is named; with a window, only the
    // substring search inside windows with that name prefix is used.
    const UiLine* line = window.empty() ? Exact(text) : nullptr;
    if (!line) line = Find(text, window);
    if (!line) return false;
    const size_t at = line->text.find(text);
    // The click lands at the centre of `text` within its line. For "Yes" at index 0 this is
    // line->x + 1.5 * advance, and 5 pixels below the line's top so it falls inside the row.
    ClickAt(line->x + advance * (static_cast<float>(at) + static_cast<float>(text.size()) / 2), line->y + 5);
    return true;
  }
  // Clicks into the text field left of the label `label` and types `text`.
  void TypeInto(const std::string& label, const std::string& text) {
    const UiLine* line = Find(label);
    ASSERT_NE(line, nullptr) << label;
    const size_t at = line->text.find(label);
    // ImGui draws an input's label to the right of its field, so 60 pixels left of where the label
    // starts lands inside the field, which takes keyboard focus on the click.
    ClickAt(line->x + advance * static_cast<float>(at) - 60, line->y + 5);
    for (char c : text) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
    // The queued characters are only applied by this frame.
    Frame();
  }
  // Every window's name and position, and each line with its integer coordinates. Tests append
  // this to failed assertions.
  std::string Dump() const {
    std::string out;
    for (const UiWindow& w : last.windows) {
      out += "[" + w.name + "] at " + std::to_string(w.pos.x) + "," + std::to_string(w.pos.y) + "\n";
      for (const UiLine& l : w.lines)
        out += "  " + std::to_string(int(l.x)) + "," + std::to_string(int(l.y)) + " " + l.text + "\n";
    }
    return out;
  }
  bool Shown(const std::string& window) const { return last.Find(window) != nullptr; }

  ShaderRegistry& Registry() { return GetShaderPipeline().registry; }
  // The record's shader id is the program plus 100. gameSource is the source with "original " in
  // front, so the viewer tests can tell the original text from the running text.
  void AddShader(uint32_t program, uint32_t type, uint32_t crc, const std::string& source = "void main(){}\n") {
    ShaderRecord r;
    r.program = program;
    r.shader = program + 100;
    r.crc = crc;
    r.type = type;
    r.source = source;
    r.gameSource = "original " + source;
    Registry().Append(r);
  }

  // Installed as the global settings in SetUp; the settings editor and the overlay test change its
  // fields directly.
  WrapperSettings settings;
  testing::TempGameFolder folder;
  testing::HeadlessImGui ui{1920, 1080};
  // Drawing goes through this context; SearchStartIndexTakesDigitsOnly points it at a fresh one
  // for each case.
  testing::HeadlessImGui* current = &ui;
  float advance = 7;
  // Passed by reference to every Draw call as the window's open flag.
  bool open = true;
  std::function<void()> body;
  UiFrame last;
  // Packed colours compared against UiLine::colour for error and applied/unapplied lines.
  const ImU32 red = testing::Packed(1, 0, 0, 1);
  const ImU32 green = testing::Packed(0, 1, 0, 1);
};

// --- Shader Manager ---------------------------------------------------------------------------

TEST_F(ToolWindows, ShaderManagerWithNoShadersShowsNoNameAndTheEmptyCounter) {
  // With an empty registry, the selected name is blank and the counter reads (0/-1). There is no
  // file line and no edit button.
  body = [&] { DrawShaderManager(open); };
  Frame();
  const UiLine* line = Find("Currently Selected Shader:");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text, "Currently Selected Shader:  (0/-1)");
  EXPECT_EQ(Find("DebugShaders/"), nullptr);
  EXPECT_EQ(Find("Edit Shader?"), nullptr);
  // The range switches are written every frame the window is shown.
  EXPECT_TRUE(GetShaderPipeline().RangeDisable.load());
  EXPECT_FALSE(GetShaderPipeline().RangeEnabled.load());
}

TEST_F(ToolWindows, SearchStartIndexTakesDigitsOnly) {
  struct Case {
    const char* typed;
    int32_t expected;
  } cases[] = {{"12", 12}, {"x1", 5}};
  for (const Case& c : cases) {
    ResetToolWindowsForTesting();
    testing::HeadlessImGui fresh(1920, 1080);  // no text field left active
    current = &fresh;
    GetHuntingState().VertexSearchIndex = 5;
    GetHuntingState().PixelSearchIndex = 5;
    body = [&] { DrawShaderManager(open); };
    Frame();
    TypeInto("Search Start Index", c.typed);
    EXPECT_EQ(GetHuntingState().VertexSearchIndex.load(), c.expected) << c.typed;
    EXPECT_EQ(GetHuntingState().PixelSearchIndex.load(), c.expected) << c.typed;
    // The fresh context is destroyed at the end of this iteration, so the fixture's own context is
    // made current again before the next case and before TearDown.
    current = &ui;
    ImGui::SetCurrentContext(ui.context);
  }
}

// A replacement file the driver refused is shown, in red, with the selected shader.
TEST_F(ToolWindows, ShaderManagerShowsAReplacementFileThatDoesNotCompile) {
  // The registry gets two records for program 3: the first without an error, the second a copy
  // carrying a replacement error.
  AddShader(3, GL_VERTEX_SHADER, 0xabc);
  ShaderRecord r = Registry().At(0);
  r.replacementError = "3_Vertex_abc.glsl: 0:2(1): error: syntax error";
  Registry().Append(r);
  HuntingState& hunting = GetHuntingState();
  hunting.HuntedType = HuntedShader::Vertex;
  hunting.SelectedVertexProgram = 3;
  hunting.SelectionChanged = true;
  body = [&] { DrawShaderManager(open); };
  // Two frames are drawn before reading, as in the next test, so the selection has settled.
  for (int i = 0; i < 2; ++i) Frame();
  // The first record of the program is the one selected: no error line for it.
  EXPECT_EQ(Find("does not compile"), nullptr);
  // After a reset, only the erroring record is in the registry. It becomes the program's first
  // record, so its error line is shown.
  ResetToolWindowsForTesting();
  ResetShaderPipelineForTesting(InjectionSettings());
  Registry().Append(r);
  hunting.SelectedVertexProgram = 3;
  hunting.SelectionChanged = true;
  for (int i = 0; i < 2; ++i) Frame();
  const UiLine* line = Find("Replacement file does not compile: 3_Vertex_abc.glsl: 0:2(1): error: syntax error");
  ASSERT_NE(line, nullptr) << Dump();
  EXPECT_EQ(line->colour, red);
}

TEST_F(ToolWindows, ShaderManagerShowsTheSelectionAndResetSearchSwitchesToPixel) {
  // One pixel and one vertex shader are added. Hunting vertex program 3 shows its file name and
  // the counter 1/1.
  AddShader(2, GL_FRAGMENT_SHADER, 0x11);
  AddShader(3, GL_VERTEX_SHADER, 0xabc);
  HuntingState& hunting = GetHuntingState();
  hunting.HuntedType = HuntedShader::Vertex;
  hunting.SelectedVertexProgram = 3;
  hunting.SelectionChanged = true;
  body = [&] { DrawShaderManager(open); };
  Frame();
  Frame();  // the empty search field took "0" and reset the selected programs
  const UiLine* line = Find("Currently Selected Shader:");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->text, "Currently Selected Shader:  DebugShaders/3_Vertex_abc.glsl (1/1)");
  EXPECT_FALSE(hunting.SelectionChanged.load());
  EXPECT_TRUE(GetShaderPipeline().DisableSelected.load());  // the box starts ticked
  // The click unticks the box; the extra frame follows the release before the pipeline flag is
  // read.
  ASSERT_TRUE(Click("Disable shader (or view as 2D)?", "Shader Manager"));
  Frame();
  EXPECT_FALSE(GetShaderPipeline().DisableSelected.load());

  // Reset Search switches the hunted type to pixel and zeroes both selected programs and the
  // vertex search index. The name line then falls back to a blank name with (0/1).
  ASSERT_TRUE(Click("Reset Search?"));
  EXPECT_EQ(hunting.HuntedType.load(), HuntedShader::Pixel);
  EXPECT_EQ(hunting.SelectedVertexProgram.load(), 0);
  EXPECT_EQ(hunting.SelectedPixelProgram.load(), 0);
  EXPECT_EQ(hunting.VertexSearchIndex.load(), 0);
  Frame();
  EXPECT_EQ(Find("Currently Selected Shader:")->text, "Currently Selected Shader:  (0/1)");
}

TEST_F(ToolWindows, ShaderManagerRangeFieldsGoIntoThePipeline) {
  body = [&] { DrawShaderManager(open); };
  Frame();
  // The range is ticked first, then both program ids are typed. A last frame runs before the
  // pipeline values are read.
  ASSERT_TRUE(Click("Enabled ?"));
  TypeInto("Start ProgID", "7");
  TypeInto("End ProgID", "19");
  Frame();
  ShaderPipeline& pipeline = GetShaderPipeline();
  EXPECT_TRUE(pipeline.RangeEnabled.load());
  EXPECT_EQ(pipeline.RangeStart.load(), 7);
  EXPECT_EQ(pipeline.RangeEnd.load(), 19);
}

// --- Original Shaders Viewer ----------------------------------------------------------------

TEST_F(ToolWindows, ViewerListsByProgramFromACopyAndNamesPairFiles) {
  // The registry order is 5, 2, 5. The list shows program 2 first, then the two program-5 records
  // in the order they were added.
  AddShader(5, GL_VERTEX_SHADER, 0xa, "vertex five\n");
  AddShader(2, GL_COMPUTE_SHADER, 0xff, "compute two\n");
  AddShader(5, GL_FRAGMENT_SHADER, 0xb, "pixel five\n");
  body = [&] { DrawOriginalShadersViewer(open); };
  Frame();
  const UiWindow* list = nullptr;
  for (const UiWindow& w : last.windows)
    if (w.name.find("Shader Selection") != std::string::npos) list = &w;
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->lines.size(), 3u);
  EXPECT_EQ(list->lines[0].text, "2_Compute_ff.glsl");
  EXPECT_EQ(list->lines[1].text, "5_Vertex_a.glsl");
  EXPECT_EQ(list->lines[2].text, "5_Pixel_b.glsl");
  EXPECT_EQ(Registry().At(0).program, 5u);  // the registry keeps its order
  EXPECT_NE(Find("compute two"), nullptr);  // running source of the first entry, in the accent colour
  EXPECT_EQ(Find("compute two")->colour, testing::Packed(0.70980394f, 0.9019608f, 0.11372549f, 1.0f));

  // A compute shader has no pair name: no editor opens.
  ASSERT_TRUE(Click("Save as Vertex+Pixel CRC32 Shader Pair?"));
  ASSERT_TRUE(Click("Edit Shader?"));
  EXPECT_TRUE(ShaderEditors().empty());

  ASSERT_TRUE(Click("5_Vertex_a.glsl"));
  ASSERT_TRUE(Click("View as Running Shader ?"));
  EXPECT_NE(Find("[Viewing as: Original Shader Code]"), nullptr);
  EXPECT_NE(Find("original vertex five"), nullptr);
  // The pair name joins the vertex CRC (a) and the pixel CRC (b) of program 5. The editor opens
  // the running source, even though the viewer was showing the original code.
  ASSERT_TRUE(Click("Save as Vertex+Pixel CRC32 Shader Pair?"));
  ASSERT_TRUE(Click("Edit Shader?"));
  ASSERT_EQ(ShaderEditors().size(), 1u);
  EXPECT_EQ(ShaderEditors()[0].name, "5_Vertex_a_b.glsl");
  EXPECT_EQ(ShaderEditors()[0].text, "vertex five\n");
}

// The registry grows while the viewer is open and its rows are sorted again: the selection,
// the editor's name and the text it opens stay with the shader that was chosen.
TEST_F(ToolWindows, ViewerSelectionStaysWithItsShaderWhenTheListIsSortedAgain) {
  const struct {
    const char* name;
    bool click;  // chosen by a click, or the first row taken before any
  } cases[] = {{"clicked", true}, {"first row", false}};
  // The registry and shader windows are reset for each case, so each one starts with only programs
  // 7 and 9.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetShaderWindowsForTesting();
    ResetShaderPipelineForTesting(InjectionSettings());
    AddShader(7, GL_VERTEX_SHADER, 0xa7, "text of seven\n");
    AddShader(9, GL_VERTEX_SHADER, 0xa9, "text of nine\n");
    body = [&] {
      DrawOriginalShadersViewer(open);
      DrawShaderEditors(open);
    };
    Frame();
    // When nothing is clicked, the first row (program 7) is the one taken.
    const char* chosen = c.click ? "9_Vertex_a9.glsl" : "7_Vertex_a7.glsl";
    const char* text = c.click ? "text of nine" : "text of seven";
    if (c.click) {
      ASSERT_TRUE(Click(chosen));
    }
    // A program with a smaller name arrives: every row moves down one place.
    AddShader(3, GL_VERTEX_SHADER, 0xa3, "text of three\n");
    Frame();
    EXPECT_NE(Find(text), nullptr) << Dump();
    EXPECT_EQ(Find("text of three"), nullptr);
    ASSERT_TRUE(Click("Edit Shader?"));
    // Exactly one editor opens, carrying the chosen shader's name and running text, not program
    // 3's.
    ASSERT_EQ(ShaderEditors().size(), 1u);
    EXPECT_EQ(ShaderEditors()[0].name, chosen);
    EXPECT_EQ(ShaderEditors()[0].text, std::string(text) + "\n");
  }
}

// --- Replaced Shaders Editor ----------------------------------------------------------------

TEST_F(ToolWindows, ReplacedShadersAreGreenWhenAppliedRedOtherwiseAndLongNamesCutInTheListOnly) {
  AddShader(3, GL_FRAGMENT_SHADER, 0xabc, "running three\n");
  const std::filesystem::path shaders = folder.path() / "Shaders";
  std::filesystem::create_directories(shaders);
  // The name is 13 + 60 + 5 = 78 characters. ReplacementListLabel keeps the first 63, and the list
  // draws an even shorter prefix.
  const std::string longName = "9_Pixel_beef_" + std::string(60, 'x') + ".glsl";
  // Only 3_Pixel_abc matches a registry record (program 3, fragment, CRC abc), so it is applied
  // (green). The vertex file has no matching record (red).
  for (const std::string& name : {std::string("3_Pixel_abc.glsl"), std::string("4_Vertex_dead.glsl"), longName})
    folder.Write("Shaders/" + name, "file " + name + "\n");
  body = [&] { DrawReplacedShadersEditor(open); };
  Frame();
  const UiLine* applied = Find("3_Pixel_abc.glsl", "Replaced Shaders Editor/Shader Selection");
  const UiLine* unknown = Find("4_Vertex_dead.glsl", "Replaced Shaders Editor/Shader Selection");
  const UiLine* cut = Find("9_Pixel_beef_", "Replaced Shaders Editor/Shader Selection");
  ASSERT_TRUE(applied && unknown && cut);
  EXPECT_EQ(applied->colour, green);
  EXPECT_EQ(unknown->colour, red);
  EXPECT_EQ(ReplacementListLabel(longName), longName.substr(0, 63));
  EXPECT_EQ(longName.compare(0, cut->text.size(), cut->text), 0);  // the list is narrower still
  EXPECT_NE(Find("running three"), nullptr);  // the applied file shows the running source

  // The long name: not applied, its whole name is deleted from the disk.
  ASSERT_TRUE(Click(cut->text));
  EXPECT_NE(Find("No shader with this CRC32 was found! Shader is not applied!"), nullptr);
  ASSERT_TRUE(Click("Delete this shader?"));
  ASSERT_TRUE(Shown("Are you sure ?"));
  ASSERT_TRUE(Click("Yes", "Are you sure ?"));
  EXPECT_FALSE(folder.Exists("Shaders/" + longName));
  Frame();
  EXPECT_EQ(Find("9_Pixel_beef_"), nullptr);

  // The unknown CRC: red, deleted from the disk and gone from the list at the next rebuild.
  ASSERT_TRUE(Click("4_Vertex_dead.glsl"));
  ASSERT_TRUE(Click("Delete this shader?"));
  // Answering No keeps the file and closes the prompt. Deleting again and answering Yes removes
  // it, and the next frame's list no longer shows it while the applied file remains.
  ASSERT_TRUE(Click("No", "Are you sure ?"));
  EXPECT_TRUE(folder.Exists("Shaders/4_Vertex_dead.glsl"));
  ASSERT_TRUE(Click("Delete this shader?"));
  ASSERT_TRUE(Click("Yes", "Are you sure ?"));
  EXPECT_FALSE(folder.Exists("Shaders/4_Vertex_dead.glsl"));
  Frame();
  EXPECT_EQ(Find("4_Vertex_dead.glsl"), nullptr);
  EXPECT_NE(Find("3_Pixel_abc.glsl"), nullptr);
}

// Without a Shaders folder, the window still opens, with no .glsl rows.
TEST_F(ToolWindows, NoShadersFolderGivesAnEmptyList) {
  body = [&] { DrawReplacedShadersEditor(open); };
  Frame();
  EXPECT_TRUE(Shown("Replaced Shaders Editor"));
  EXPECT_EQ(Find(".glsl"), nullptr);
}

// Case by case: hex CRCs, uppercase accepted. A second CRC is read after another underscore.
// "0x10" yields CRC 0 while the program and type are still read. A name without the pattern gives
// zeros and type 0.
TEST_F(ToolWindows, ReplacementNamesGiveProgramCrcsAndType) {
  struct Case {
    const char* name;
    int32_t program;
    uint32_t crc, crc2, type;
  } cases[] = {
      {"12_Pixel_1a2b3c4d.glsl", 12, 0x1a2b3c4d, 0, GL_FRAGMENT_SHADER},
      {"7_Vertex_AB_cd.glsl", 7, 0xab, 0xcd, GL_VERTEX_SHADER},
      {"3_Compute_0x10.glsl", 3, 0, 0, GL_COMPUTE_SHADER},
      {"notes.glsl", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ReplacementFileEntry e = ParseReplacementName(c.name);
    EXPECT_EQ(e.program, c.program) << c.name;
    EXPECT_EQ(e.crc, c.crc) << c.name;
    EXPECT_EQ(e.crc2, c.crc2) << c.name;
    EXPECT_EQ(TypeFromName(c.name), c.type) << c.name;
  }
  // The display name writes the CRC in lowercase hex. A geometry shader gets an empty name.
  EXPECT_EQ(ShaderDisplayName(12, GL_FRAGMENT_SHADER, 0x1A2B3C4D), "12_Pixel_1a2b3c4d.glsl");
  EXPECT_EQ(ShaderDisplayName(12, GL_GEOMETRY_SHADER, 1), "");
}

// --- Shader editor windows ------------------------------------------------------------------

TEST_F(ToolWindows, TwoEditorWindowsAre20PixelsApartAndANameOpensOnce) {
  // Four opens give two editors: a name already open is not opened again, and an empty name opens
  // nothing.
  OpenShaderEditor("a\n", "1_Vertex_a.glsl", 1, GL_VERTEX_SHADER, 0xa);
  OpenShaderEditor("b\n", "1_Pixel_b.glsl", 1, GL_FRAGMENT_SHADER, 0xb);
  OpenShaderEditor("again\n", "1_Pixel_b.glsl", 1, GL_FRAGMENT_SHADER, 0xb);
  OpenShaderEditor("no name\n", "", 1, GL_FRAGMENT_SHADER, 0xb);
  ASSERT_EQ(ShaderEditors().size(), 2u);
  body = [&] { DrawShaderEditors(open); };
  Frame();
  const UiWindow* first = last.Find("1_Vertex_a.glsl");
  const UiWindow* second = last.Find("1_Pixel_b.glsl");
  ASSERT_TRUE(first && second);
  // Each further editor window is placed 20 pixels lower at the same x: the first at y 20, the
  // second at y 40.
  EXPECT_EQ(first->pos.y, 20);
  EXPECT_EQ(second->pos.y, 40);
  EXPECT_EQ(second->pos.x, first->pos.x);
}

TEST_F(ToolWindows, EditorSaveWritesTheShadersFileRecompilesAndUpdatesTheRegistry) {
  AddShader(3, GL_FRAGMENT_SHADER, 0xabc, "void main(){ gl_FragColor = vec4(1.0); }\n");
  OpenShaderEditor(Registry().At(0).source, "3_Pixel_abc.glsl", 3, GL_FRAGMENT_SHADER, 0xabc);
  body = [&] { DrawShaderEditors(open); };
  Frame();
  EXPECT_EQ(Exact("Save & Recompile Shaders"), nullptr);  // nothing edited yet
  TextEditor& widget = ShaderEditors()[0].editor->file.widget;
  const std::string edited = "void main(){ gl_FragColor = vec4(0.5); }\n";
  // Indices 33 to 36 cover "1.0" in "void main(){ gl_FragColor = vec4(1.0); }", which is replaced
  // by "0.5".
  widget.SetSelection(33, 36);
  widget.Type("0.5");
  ASSERT_EQ(widget.GetText(), edited);
  Frame();
  // Saving writes the Shaders file, marks a recompile as pending and copies the text into the
  // registry record. On the next frame the button is gone, as nothing is unsaved.
  ASSERT_TRUE(Click("Save & Recompile Shaders"));
  EXPECT_EQ(folder.Read("Shaders/3_Pixel_abc.glsl"), edited);
  EXPECT_TRUE(IsRecompilePending());
  EXPECT_EQ(Registry().At(0).source, edited);
  Frame();
  EXPECT_EQ(Exact("Save & Recompile Shaders"), nullptr);
}

// A write operation that always fails and reports "disk full".
bool FailWrite(const std::string&, const std::string&, std::string* error) {
  *error = "disk full";
  return false;
}

TEST_F(ToolWindows, AFailedEditorSaveKeepsTextAndFileAndSaysSo) {
  AddShader(3, GL_FRAGMENT_SHADER, 0xabc, "old\n");
  std::filesystem::create_directories(folder.path() / "Shaders");
  folder.Write("Shaders/3_Pixel_abc.glsl", "on disk\n");
  // The real file operations, except that writing fails.
  const FileOps failing = {SystemFileOps().read, &FailWrite, SystemFileOps().replace, SystemFileOps().remove,
                           SystemFileOps().stamp};
  OpenShaderEditor("old\n", "3_Pixel_abc.glsl", 3, GL_FRAGMENT_SHADER, 0xabc);
  body = [&] { DrawShaderEditors(open); };
  Frame();
  TextEditor& widget = ShaderEditors()[0].editor->file.widget;
  widget.SetCursor(0);
  // With the cursor at 0, typing "new " makes the text "new old\n".
  widget.Type("new ");
  Frame();
  SetFileOpsForTesting(&failing);
  // The failed save leaves the file, the editor text, the registry and the pending flag untouched.
  // It shows a red notice with the error, and the button stays so the save can be tried again.
  ASSERT_TRUE(Click("Save & Recompile Shaders"));
  EXPECT_EQ(folder.Read("Shaders/3_Pixel_abc.glsl"), "on disk\n");
  EXPECT_EQ(widget.GetText(), "new old\n");
  EXPECT_FALSE(IsRecompilePending());
  EXPECT_EQ(Registry().At(0).source, "old\n");
  const UiLine* notice = Find("Save failed");
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->colour, red);
  EXPECT_NE(Find("disk full"), nullptr);
  EXPECT_NE(Exact("Save & Recompile Shaders"), nullptr);  // still unsaved: it can be tried again
  // With the real operations back, the retry writes the file and the notice clears.
  SetFileOpsForTesting(nullptr);
  ASSERT_TRUE(Click("Save & Recompile Shaders"));
  EXPECT_EQ(folder.Read("Shaders/3_Pixel_abc.glsl"), "new old\n");
  EXPECT_EQ(Find("Save failed"), nullptr);
}

// --- Settings editor --------------------------------------------------------------------------

class SettingsEditorWindow : public ToolWindows {
 protected:
  void SetUp() override {
    ToolWindows::SetUp();
    folder.Write("Stereoloom.ini", kIni);
    settings.SettingsText = "[General]\nEnableDevMode=true\n";  // as the settings reader keeps it
    body = [&] { DrawSettingsEditor(open); };
  }
  // Clicks two characters past the end of "[General]" so the caret sits at the end of the first
  // line, then types.
  void Edit(const std::string& typed) {
    // Click at the end of the first line, type.
    const UiLine* line = Find("[General]");
    ASSERT_NE(line, nullptr);
    ClickAt(line->x + advance * static_cast<float>(line->text.size() + 2), line->y + 5);
    for (char c : typed) ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(c));
    Frame();
    Frame();  // the save button shows from the frame after the edit
  }
  // The file on disk uses CRLF line endings, while SettingsText holds LF.
  const std::string kIni = "[General]\r\nEnableDevMode=true\r\n";
};

TEST_F(SettingsEditorWindow, SavingRaisesRestartGameAndRereadsTheBindingsUntilClosed) {
  Frame();
  EXPECT_EQ(Exact("Save File"), nullptr);
  EXPECT_NE(Find("EnableDevMode=true"), nullptr);
  Edit(" ;x");
  ASSERT_TRUE(Click("Save File"));
  // The editor works on LF text; the saved file gets CRLF back.
  EXPECT_EQ(folder.Read("Stereoloom.ini"), "[General] ;x\r\nEnableDevMode=true\r\n");
  Frame();
  EXPECT_TRUE(Shown("Restart Game!"));
  // The bindings are read again from the file every frame the notice is shown.
  folder.Write("Stereoloom.ini", kIni + "[Key_Settings]\r\n");
  Frame();
  EXPECT_NE(settings.SettingsText.find("[Key_Settings]"), std::string::npos);
  ASSERT_TRUE(Click("OK", "Restart Game!"));
  Frame();
  EXPECT_FALSE(Shown("Restart Game!"));
  folder.Write("Stereoloom.ini", kIni);
  Frame();
  EXPECT_NE(settings.SettingsText.find("[Key_Settings]"), std::string::npos);
}

TEST_F(SettingsEditorWindow, AFileChangedOnDiskUnderUnsavedEditsIsNotOverwritten) {
  Frame();
  Edit("!");
  const std::string other = "[General]\r\nEnableDevMode=false\r\n";
  // The file changes on disk after loading, so the save is refused: the file keeps the other text,
  // no restart notice is raised, and a conflict message is shown instead.
  folder.Write("Stereoloom.ini", other);
  ASSERT_TRUE(Click("Save File"));
  EXPECT_EQ(folder.Read("Stereoloom.ini"), other);
  EXPECT_FALSE(Shown("Restart Game!"));
  ASSERT_NE(Find("was changed on disk since it was loaded."), nullptr);
  // Keep: the next save overwrites.
  ASSERT_TRUE(Click("Keep my text"));
  ASSERT_TRUE(Click("Save File"));
  EXPECT_EQ(folder.Read("Stereoloom.ini"), "[General]!\r\nEnableDevMode=true\r\n");
  // Reload: the editor takes the disk's text.
  Edit("?");
  folder.Write("Stereoloom.ini", other);
  ASSERT_TRUE(Click("Save File"));
  // Reloading takes the disk's text into the editor. With no unsaved edits, the Save button
  // disappears.
  ASSERT_TRUE(Click("Reload from disk"));
  Frame();
  EXPECT_NE(Find("EnableDevMode=false"), nullptr);
  EXPECT_EQ(Exact("Save File"), nullptr);
}

TEST_F(SettingsEditorWindow, AFailedSaveRaisesNoRestartNotice) {
  Frame();
  Edit("!");
  const FileOps failing = {SystemFileOps().read, &FailWrite, SystemFileOps().replace, SystemFileOps().remove,
                           SystemFileOps().stamp};
  SetFileOpsForTesting(&failing);
  ASSERT_TRUE(Click("Save File"));
  // The file still holds kIni, no restart notice is raised, and the failure is shown.
  EXPECT_EQ(folder.Read("Stereoloom.ini"), kIni);
  EXPECT_FALSE(Shown("Restart Game!"));
  EXPECT_NE(Find("Save failed"), nullptr);
}

// --- Log viewer -----------------------------------------------------------------------------

// A log past 2 GiB (a long session in developer mode): its tail is read at a 64-bit offset.
TEST_F(ToolWindows, LogViewerReadsTheTailOfALogOf2GiBOrMore) {
  const std::string path = folder.File("Stereoloom.log");
  folder.Write("Stereoloom.log", "");
  // 2^31 + 4096 = 2147487744 bytes, past the largest signed 32-bit offset, so the tail has to be
  // read at a 64-bit position.
  const uintmax_t size = (uintmax_t{1} << 31) + 4096;
  std::filesystem::resize_file(path, size);  // sparse: no 2 GiB written
  const std::string end = "the last line\n";
  {
    std::fstream f(std::filesystem::path(path), std::ios::in | std::ios::out | std::ios::binary);
    // "the last line\n" is 14 bytes, written so that it ends exactly at the end of the file.
    f.seekp(static_cast<std::streamoff>(size - end.size()));
    f.write(end.data(), static_cast<std::streamsize>(end.size()));
    ASSERT_TRUE(f.good());
  }
  std::string tail;
  ASSERT_TRUE(ReadFileTail(path, kLogTailBytes, &tail));
  EXPECT_EQ(tail.size(), kLogTailBytes);
  EXPECT_EQ(tail.substr(tail.size() - end.size()), end);
  // The large file is deleted so it does not stay in the temp folder.
  std::filesystem::remove(path);
}

TEST_F(ToolWindows, LogViewerShowsTheLast262144BytesAndReloadsEvery180Frames) {
  std::string log;
  // Each line is 12 bytes, so 25000 lines make exactly 300000 bytes. The resize is a no-op here.
  for (int i = 0; log.size() < 300000; ++i) {
    char line[24];
    std::snprintf(line, sizeof line, "line %06d\n", i);
    log += line;
  }
  log.resize(300000);
  folder.Write("Stereoloom.log", log);
  std::string tail;
  ASSERT_TRUE(ReadFileTail(folder.File("Stereoloom.log"), kLogTailBytes, &tail));
  EXPECT_EQ(tail.size(), 262144u);
  EXPECT_EQ(tail, log.substr(300000 - 262144));

  body = [&] { DrawLogViewer(open); };
  Frame();
  const std::string firstLine = tail.substr(0, tail.find('\n'));
  const UiLine* shown = Find(firstLine, "Stereoloom LOG");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text, firstLine);
  // Reloaded on the 181st drawn frame, not before.
  folder.Write("Stereoloom.log", "fresh\n");
  // Frames 2 to 180 still show the old text; the 181st drawn frame reloads.
  for (int i = 1; i < 180; ++i) Frame();
  EXPECT_EQ(Find("fresh"), nullptr);
  Frame();
  EXPECT_NE(Find("fresh"), nullptr);
  // A missing log keeps the text.
  std::filesystem::remove(folder.path() / "Stereoloom.log");
  // Once the log is removed, a reload finds nothing and the last text stays on screen.
  for (int i = 0; i < 181; ++i) Frame();
  EXPECT_NE(Find("fresh"), nullptr);
}

// --- Depth editor ---------------------------------------------------------------------------

class DepthEditorWindow : public ToolWindows {
 protected:
  void SetUp() override {
    ToolWindows::SetUp();
    // The setting asks for linearisation 3 while the effect starts at 1, so tests can see it
    // return to the setting.
    settings.DepthMapLiniarisation = 3;
    Depth3DEffect& effect = GetDepth3DEffect();
    effect.EnsurePost3DStruct();
    effect.stereoLinearisation = 1;
    body = [&] { DrawDepthEditor(open, DepthCandidates()); };
  }
  // Dereferences the struct created by EnsurePost3DStruct in SetUp.
  Post3DStruct& Post() { return *GetDepth3DEffect().post; }
  // Opens the selector left of `label` and picks `item`.
  void Pick(const std::string& label, const std::string& item) {
    const UiLine* line = Find(label);
    ASSERT_NE(line, nullptr) << label;
    // Clicks 20 pixels into the selector to open it. Its popup window has a name starting
    // "##Combo".
    ClickAt(line->x + 20, line->y + 5);
    Frame();  // a popup shows from its second frame
    ASSERT_TRUE(Click(item, "##Combo")) << item << Dump();
  }
};

TEST_F(DepthEditorWindow, WithTexturesOnlyTheRenderbufferKindChangesNothing) {
  // The only candidate is texture 5, so asking for renderbuffers keeps texture 5 as the source,
  // the selector on Textures and the preview on 5.
  RecordDepthCandidate(5, 1920, 1080, 0x81A6, false);
  Post().selectedTexture = 5;
  Frame();
  EXPECT_NE(Find("Depth Texture Id:5"), nullptr);
  Pick("Select what Depth to View", "Renderbuffers");
  Frame();
  EXPECT_FALSE(Post().sourceIsRenderbuffer);
  EXPECT_EQ(Post().selectedTexture, 5u);
  EXPECT_NE(Find("Textures"), nullptr);
  EXPECT_NE(Find("Depth Texture Id:5"), nullptr);
  EXPECT_NE(Find("Depth ID: 5 Width x Height: 1920 x 1080, Internal Format: GL_DEPTH_COMPONENT24"), nullptr);
  EXPECT_EQ(g_previewed.back(), 5u);
}

TEST_F(DepthEditorWindow, TheKindSelectorMakesTheFirstCandidateOfTheKindTheSource) {
  RecordDepthCandidate(5, 1920, 1080, 0x81A6, false);
  // Picking Renderbuffers makes the first renderbuffer candidate (9) the source and copies its
  // format. This is not a user pin.
  RecordDepthCandidate(9, 800, 600, 0x88F0, true);
  Post().selectedTexture = 5;
  Frame();
  Pick("Select what Depth to View", "Renderbuffers");
  Frame();
  EXPECT_TRUE(Post().sourceIsRenderbuffer);
  EXPECT_EQ(Post().selectedRenderbuffer, 9u);
  EXPECT_EQ(Post().selectedRenderbufferFormat, 0x88F0);
  EXPECT_FALSE(GetDepth3DEffect().userPinned);
  EXPECT_NE(Find("Depth RenderBuffer Id:9"), nullptr);
  EXPECT_NE(Find("Using Depth RenderBuffer Id:9"), nullptr);
}

TEST_F(DepthEditorWindow, TheWindowsOwnDepthBufferIsACandidateToo) {
  const DepthCandidate window{1920, 1080, 0x88F0, false};
  // The candidate is a local variable, so the pointer is cleared at the end of the test before it
  // goes out of scope.
  SetWindowDepthForTesting(&window);
  RecordDepthCandidate(5, 1920, 1080, 0x81A6, false);
  Post().selectedTexture = 5;
  Frame();
  Pick("Select what Depth to View", "Window Depth Buffer");
  Frame();
  EXPECT_TRUE(Post().sourceIsWindow);
  EXPECT_NE(Find("Using the Window Depth Buffer"), nullptr) << Dump();
  EXPECT_NE(Find("Width x Height: 1920 x 1080, Internal Format: GL_DEPTH24_STENCIL8"), nullptr) << Dump();
  // The window's buffer is previewed under kWindowDepthName. Switching back to Textures restores
  // texture 5 as the source.
  EXPECT_EQ(g_previewed.back(), kWindowDepthName);
  // Back to textures: the window is no longer the source.
  Pick("Select what Depth to View", "Textures");
  Frame();
  EXPECT_FALSE(Post().sourceIsWindow);
  EXPECT_EQ(Post().selectedTexture, 5u);
  SetWindowDepthForTesting(nullptr);
}

TEST_F(DepthEditorWindow, ApplyLinearisationOnlyForTheSourceInUseAndUseTargetResetsIt) {
  RecordDepthCandidate(5, 1920, 1080, 0x81A6, false);
  RecordDepthCandidate(7, 1280, 720, 0x1234, false);
  Post().selectedTexture = 5;
  Depth3DEffect& effect = GetDepth3DEffect();
  Frame();
  // While the viewed texture is the source in use and the chosen linearisation matches it, neither
  // button is shown.
  EXPECT_EQ(Find("Use current Depth Target"), nullptr);  // 5 is in use
  EXPECT_EQ(Find("Apply Linearisation"), nullptr);       // the choice is the one in use
  Pick("Depth Map", "Inverse Raw");
  Frame();
  // Choosing Inverse Raw changes the preview's linearisation to 3 at once; Apply then copies it to
  // the stereo effect.
  EXPECT_EQ(effect.viewLinearisation, 3);  // the preview follows at once
  ASSERT_TRUE(Click("Apply Linearisation"));
  EXPECT_EQ(effect.stereoLinearisation, 3);

  Pick("Depth Map", "Raw");
  ASSERT_TRUE(Click("Depth Texture Id:7"));
  // 0x1234 is 4660, which has no name, so it is shown as unknown.
  EXPECT_NE(Find("Internal Format: Unknown format: 4660"), nullptr);
  EXPECT_EQ(Find("Apply Linearisation"), nullptr);  // 7 is not the source in use
  // Using texture 7 pins it as the source. On the next frame, the stereo linearisation and the
  // selector return to the setting's value.
  ASSERT_TRUE(Click("Use current Depth Target"));
  EXPECT_EQ(Post().selectedTexture, 7u);
  EXPECT_TRUE(effect.userPinned);
  Frame();
  // The linearisation went back to the setting, selector included.
  EXPECT_EQ(effect.stereoLinearisation, 3);
  EXPECT_NE(Find("Inverse Raw"), nullptr);
  EXPECT_EQ(Find("Use current Depth Target"), nullptr);
}

// --- Depth3D shader editor and the compile-error window -------------------------------------

TEST_F(ToolWindows, Depth3DShaderEditorSavesTheChosenFileAndAsksForTheRebuild) {
  std::filesystem::create_directories(folder.path() / "stereoShaders");
  // Eight files are written, each starting with a comment naming itself and using CRLF line
  // endings. The editor opens on stereo_vert.c.
  for (const char* file : {"stereo_vert.c", "stereo_frag.c", "clip_vert.c", "clip_frag.c", "blurPass_vert.c",
                           "blurPass_frag.c", "viewDepth_vert.c", "viewDepth_frag.c"})
    folder.Write(std::string("stereoShaders/") + file, std::string("// ") + file + "\r\nvoid main() {}\r\n");
  body = [&] { DrawDepth3DShaderEditor(open); };
  Frame();
  EXPECT_NE(Find("// stereo_vert.c"), nullptr);
  const UiLine* selector = Find("Stereo Vertex Shader");
  ASSERT_NE(selector, nullptr);
  ClickAt(selector->x + 20, selector->y + 5);
  Frame();
  ASSERT_TRUE(Click("Blur Pixel Shader", "##Combo"));
  Frame();
  const UiLine* first = Find("// blurPass_frag.c");
  ASSERT_NE(first, nullptr);
  // Types "!" at the end of the first line of blurPass_frag.c; the second frame lets the Save
  // button appear.
  ClickAt(first->x + advance * static_cast<float>(first->text.size() + 2), first->y + 5);
  ImGui::GetIO().AddInputCharacter('!');
  Frame();
  Frame();
  // Only the chosen file is rewritten, and the rebuild is requested once through kActions.
  ASSERT_TRUE(Click("Save & Recompile Shaders"));
  EXPECT_EQ(folder.Read("stereoShaders/blurPass_frag.c"), "// blurPass_frag.c!\r\nvoid main() {}\r\n");
  EXPECT_EQ(g_rebuilds, 1);
  EXPECT_EQ(folder.Read("stereoShaders/stereo_vert.c"), "// stereo_vert.c\r\nvoid main() {}\r\n");

  // Any text in errorText opens the compile error window. OK empties it, and the window is gone on
  // the next frame.
  GetDepth3DEffect().errorText = "0:3(1): error: syntax error";
  Frame();
  ASSERT_TRUE(Shown("Shader Compile Error!"));
  EXPECT_NE(Find("COMPILE ERROR", "Shader Compile Error!"), nullptr);
  EXPECT_NE(Find("0:3(1): error: syntax error", "Shader Compile Error!"), nullptr);
  ASSERT_TRUE(Click("OK", "Shader Compile Error!"));
  EXPECT_TRUE(GetDepth3DEffect().errorText.empty());
  Frame();
  EXPECT_FALSE(Shown("Shader Compile Error!"));
}

}  // namespace
}  // namespace sl

namespace sl {
namespace {

TEST_F(ToolWindows, InstalledWindowsAreDrawnByTheOverlayWhileVisibleAndOpen) {
  OverlayState& overlay = GetOverlayState();
  overlay.overlayVisible = false;
  overlay.aboutOpen = false;
  // The About window is closed and three tool windows are marked open. One shader editor is also
  // opened, so the overlay has installed windows to draw.
  overlay.shaderManagerOpen = overlay.logViewerOpen = overlay.depthEditorOpen = true;
  settings.DevMode = true;
  OpenShaderEditor("x\n", "1_Pixel_1.glsl", 1, GL_FRAGMENT_SHADER, 1);
  body = [&] { DrawOverlayWindows(overlay, settings); };
  Frame();
  // While the overlay is hidden, none of them are drawn. Once it is visible, the open windows and
  // the editor appear, except the Depth Editor.
  EXPECT_FALSE(Shown("Shader Manager"));  // the overlay is hidden
  EXPECT_FALSE(Shown("1_Pixel_1.glsl"));
  overlay.overlayVisible = true;
  Frame();
  EXPECT_TRUE(Shown("Shader Manager"));
  EXPECT_TRUE(Shown("1_Pixel_1.glsl"));
  EXPECT_TRUE(Shown("Stereoloom LOG"));
  EXPECT_FALSE(Shown("Depth Editor"));  // 3DPostEffect is off
}

}  // namespace
}  // namespace sl
