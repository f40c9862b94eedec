// The depth editor, the Depth3D shader editor, the settings editor, the log viewer and the
// compile-error window.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "depth3d/depth3d_effect.h"
#include "depth3d/depth_sources.h"
#include "frame/frame_driver.h"
#include "gl/gl_errors.h"
#include "overlay/file_editor.h"
#include "overlay/tool_windows.h"
#include "settings/depth_formats.h"
#include "settings/key_bindings.h"
#include "settings/log.h"
#include "settings/paths.h"
#include "settings/settings.h"
#include "shaders/pipeline.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

void RealRenderViewDepth(uint32_t name) {
  if (IsDepth3DInitialised()) GetDepth3DEffect().RenderViewDepth(name);
}
void RealCheckGLError(const char* context) {
  if (IsDepth3DInitialised()) CheckGLError(context);
}
// The default actions. SetDepthEditorActionsForTesting swaps them, and passing null restores
// these.
const DepthEditorActions kRealActions = {&RealRenderViewDepth, &RealCheckGLError, &RequestDepth3DShaderRebuild};
const DepthEditorActions* g_actions = &kRealActions;

// A name of 0 means nothing is shown yet.
struct ShownCandidate {
  uint32_t name = 0;
  DepthCandidate candidate;
};

// shownKind is 0 for textures, 1 for renderbuffers and kWindowKind for the window. choice is
// copied from the effect only on the first draw (choiceTaken). resetLinearisation asks the next
// frame to reload choice from the settings after a source change.
struct DepthEditorState {
  int shownKind = 0;
  ShownCandidate shown;
  int choice = 0;
  bool choiceTaken = false;
  bool resetLinearisation = false;
};

struct DepthShaderFile {
  const char* item;
  const char* file;
};
// The array index is the combo index and the index into DepthShaderEditorState::files. The second
// name is resolved through StereoShaderPath.
constexpr DepthShaderFile kDepthShaderFiles[] = {
    {"Stereo Vertex Shader", "stereo_vert.c"},        {"Stereo Pixel Shader", "stereo_frag.c"},
    {"Clip Vertex Shader", "clip_vert.c"},            {"Clip Pixel Shader", "clip_frag.c"},
    {"Blur Vertex Shader", "blurPass_vert.c"},        {"Blur Pixel Shader", "blurPass_frag.c"},
    {"DepthView Vertex Shader", "viewDepth_vert.c"},  {"DepthView Pixel Shader", "viewDepth_frag.c"},
};
// Derived from the array, so adding an entry grows both the combo and the editors.
constexpr int kDepthShaderCount = static_cast<int>(sizeof kDepthShaderFiles / sizeof kDepthShaderFiles[0]);

struct DepthShaderEditorState {
  int index = 0;
  // One per file: unsaved edits of a file survive choosing another one.
  FileEditor files[kDepthShaderCount];
  bool errorOpen = false;
};

struct SettingsEditorState {
  FileEditor file;
  bool restartNotice = false;
};

struct LogViewerState {
  std::string text;
  // Starting at 180 makes the first draw read the log at once. After that it is reread every 180
  // draws while the viewer is open.
  int counter = 180;
};

// The two editor states held by pointer are replaced whole by ResetEditorWindowsForTesting.
struct EditorWindows {
  DepthEditorState depth;
  std::unique_ptr<DepthShaderEditorState> depthShaders = std::make_unique<DepthShaderEditorState>();
  std::unique_ptr<SettingsEditorState> settings = std::make_unique<SettingsEditorState>();
  LogViewerState log;
};

EditorWindows& Editors() {
  static EditorWindows windows;
  return windows;
}

// Truncates, then halves with integer division: 1919.7 gives 1919, then 959.
int Half(float value) { return static_cast<int>(value) / 2; }

// Returns either the known name or the caller's buffer, so the result is valid only while that
// buffer lives.
const char* FormatName(int32_t format, char (&buffer)[128]) {
  if (const char* name = DepthFormatName(format)) return name;
  std::snprintf(buffer, sizeof buffer, "Unknown format: %d", format);
  return buffer;
}

// Kinds of the selector: textures, renderbuffers, and the window's own depth buffer (listed as
// one entry while the window has one).
constexpr int kWindowKind = 2;

// The source's name for a kind, even when another kind is active. For kind 0 it returns
// selectedTexture while a renderbuffer is the source. The window kind gives kWindowDepthName only
// while the window is the source, else 0.
uint32_t InUse(const Post3DStruct& post, int kind) {
  if (kind == kWindowKind) return post.sourceIsWindow ? kWindowDepthName : 0;
  return kind == 1 ? post.selectedRenderbuffer : post.selectedTexture;
}

// The window wins over a renderbuffer, which wins over a texture.
int KindInUse(const Post3DStruct& post) { return post.sourceIsWindow ? kWindowKind : post.sourceIsRenderbuffer ? 1 : 0; }

// A name of 0 matches any entry of the kind. Kinds other than 1 are matched as textures, so
// callers keep kWindowKind away from it.
const std::pair<uint32_t, DepthCandidate>* FirstOfKind(const DepthCandidateTable& table, int kind, uint32_t name) {
  for (const auto& entry : table.Entries())
    if (entry.second.isRenderbuffer == (kind == 1) && (name == 0 || entry.first == name)) return &entry;
  return nullptr;
}

}  // namespace

// Size and position apply only on first use. When Begin returns false, End is called here; after
// true the caller must call End.
bool BeginToolWindow(const char* title, bool* open, ImVec2 size, ImVec2 pos) {
  ImGui::SetNextWindowSize(size, ImGuiCond_Once);
  ImGui::SetNextWindowPos(pos, ImGuiCond_Once);
  if (ImGui::Begin(title, open)) return true;
  ImGui::End();
  return false;
}

float ToolWidth() { return static_cast<float>(GetStereoState().renderWidth); }
float ToolHeight() { return static_cast<float>(GetStereoState().renderHeight); }

void SetDepthEditorActionsForTesting(const DepthEditorActions* actions) { g_actions = actions ? actions : &kRealActions; }

// Each frame, the selector follows the current source and the list picks which candidate is
// previewed. Two buttons then adopt the previewed candidate as the source and its linearisation
// for stereo.
void DrawDepthEditor(bool& open, const DepthCandidateTable& table) {
  if (!open) return;
  DepthEditorState& s = Editors().depth;
  Depth3DEffect& effect = GetDepth3DEffect();
  effect.EnsurePost3DStruct();
  Post3DStruct& post = *effect.post;
  const WrapperSettings& settings = CurrentSettings();
  const float W = ToolWidth(), H = ToolHeight();
  if (!s.choiceTaken) {
    s.choice = effect.stereoLinearisation;
    s.choiceTaken = true;
  }
  // Right-aligned: with a width of 1920 the window starts at x 1054.
  if (!BeginToolWindow("Depth Editor", &open, ImVec2(866, H - 100), ImVec2(W - 866, 20))) return;
  ImGui::Separator();
  // Reset from the source every frame, so a source changed elsewhere also moves the selector.
  s.shownKind = KindInUse(post);
  int kind = s.shownKind;
  const char* kinds[] = {"Textures", "Renderbuffers", "Window Depth Buffer"};
  const DepthCandidate* window = WindowDepthCandidate();
  if (ImGui::Combo("Select what Depth to View", &kind, kinds, 3) && kind != s.shownKind) {
    // Without a candidate of that kind nothing changes: the selector shows the source's kind again.
    if (kind == kWindowKind && window) {
      s.shownKind = kind;
      s.shown = {kWindowDepthName, *window};
      post.sourceIsWindow = true;
    } else if (const auto* first = kind == kWindowKind ? nullptr : FirstOfKind(table, kind, 0)) {
      post.sourceIsWindow = false;
      s.shownKind = kind;
      s.shown = {first->first, first->second};
      if (kind == 1) {
        post.selectedRenderbuffer = first->first;
        post.selectedRenderbufferFormat = first->second.internalFormat;
        post.sourceIsRenderbuffer = true;
      } else {
        post.selectedTexture = first->first;
        post.selectedTextureFormat = first->second.internalFormat;
        post.sourceIsRenderbuffer = false;
      }
    }
  }
  // The window's candidate is refreshed every frame, so its size and format stay current.
  if (s.shownKind == kWindowKind && window) s.shown = {kWindowDepthName, *window};
  // With nothing shown, the DepthMapIndex setting is preferred over the in-use name. A name not
  // present in the table leaves nothing shown.
  if (s.shown.name == 0 && !table.Entries().empty()) {
    const uint32_t wanted =
        settings.DepthMapIndex != 0 ? static_cast<uint32_t>(settings.DepthMapIndex) : InUse(post, s.shownKind);
    if (wanted != 0)
      if (const auto* found = FirstOfKind(table, s.shownKind, wanted)) s.shown = {found->first, found->second};
  }

  ImGui::BeginChild("Depth ID", ImVec2(200, 0), true);
  if (s.shownKind == kWindowKind && window) ImGui::Selectable("Window Depth Buffer", true);
  for (const auto& [name, candidate] : table.Entries()) {
    // The window kind lists only its own single entry, none from the table.
    if (s.shownKind == kWindowKind || candidate.isRenderbuffer != (s.shownKind == 1)) continue;
    char label[256];
    std::snprintf(label, sizeof label, s.shownKind == 1 ? "Depth RenderBuffer Id:%d" : "Depth Texture Id:%d",
                  static_cast<int>(name));
    const bool selected = s.shown.name == name;
    // Keyboard focus selects as well, so arrow navigation walks the previews.
    if (ImGui::Selectable(label, selected) || (!selected && ImGui::IsItemFocused())) s.shown = {name, candidate};
  }
  ImGui::EndChild();
  ImGui::SameLine();
  // This runs even when the name is 0. The real action does nothing until Depth3D is initialised.
  g_actions->renderViewDepth(s.shown.name);
  ImGui::BeginGroup();
  if (!table.Entries().empty() || window) {
    ImGui::Separator();
    if (post.sourceIsWindow)
      ImGui::Text(" Using the Window Depth Buffer\n");
    else if (post.sourceIsRenderbuffer)
      ImGui::Text(" Using Depth RenderBuffer Id:%d\n", static_cast<int>(post.selectedRenderbuffer));
    else
      ImGui::Text(" Using Depth Texture Id:%d\n", static_cast<int>(post.selectedTexture));
    ImGui::Separator();
    char formatBuffer[128];
    char line[256];
    std::snprintf(line, sizeof line, " Depth ID: %d Width x Height: %d x %d, Internal Format: %s \n",
                  static_cast<int>(s.shown.name), s.shown.candidate.width, s.shown.candidate.height,
                  FormatName(s.shown.candidate.internalFormat, formatBuffer));
    ImGui::TextUnformatted(line);
    ImGui::Separator();
    // Set by the previous frame's "Use current Depth Target". Both the combo and the stereo
    // setting go back to the configured method.
    if (s.resetLinearisation) {
      effect.stereoLinearisation = s.choice = settings.DepthMapLiniarisation;
      s.resetLinearisation = false;
    }
    const char* methods[] = {"Raw", "Linear", "Logarithmic", "Inverse Raw", "Inverse Linear", "Inverse Logarithmic"};
    ImGui::Combo("Depth Map Linearisation Method", &s.choice, methods, 6);
    // One third of the smaller of candidate and screen: a 2560-wide candidate on a 1920 screen
    // gives 640.
    const float previewW = static_cast<float>(std::min(s.shown.candidate.width, static_cast<int32_t>(W)) / 3);
    const float previewH = static_cast<float>(std::min(s.shown.candidate.height, static_cast<int32_t>(H)) / 3);
    // UVs (0,1) to (1,0) flip the image vertically for OpenGL's bottom-up rows.
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(post.depthViewColorTex)),
                 ImVec2(previewW, previewH), ImVec2(0, 1), ImVec2(1, 0), ImVec4(1, 1, 1, 1), ImVec4(1, 1, 1, 1));
    g_actions->checkGLError("Error after RenderViewDepth");
    ImGui::Separator();
    const bool inUse = s.shown.name == InUse(post, s.shownKind);
    // Offered only when the previewed candidate is not already the source.
    if (!inUse && ImGui::Button("Use current Depth Target")) {
      if (s.shown.name == kWindowDepthName)
        ApplyWindowDepthSource();
      else
        ApplyDepthSource(s.shown.name, s.shown.candidate.internalFormat, s.shown.candidate.isRenderbuffer);
      s.resetLinearisation = true;
    }
    // The preview follows the combo immediately; the stereo view changes only on Apply.
    effect.viewLinearisation = s.choice;
    ImGui::Separator();
    // Apply is offered only for the current source and only when its method differs.
    if (effect.stereoLinearisation != s.choice && s.shown.name == InUse(post, s.shownKind) &&
        ImGui::Button("Apply Linearisation"))
      effect.stereoLinearisation = s.choice;
  }
  ImGui::EndGroup();
  ImGui::End();
}

void DrawCompileErrorWindow(bool& flag, bool withLinkErrors) {
  Depth3DEffect& effect = GetDepth3DEffect();
  std::string* link = withLinkErrors ? &GetShaderPipeline().linkErrorText : nullptr;
  // Non-empty error text reopens the window every frame. Closing it with the title button lasts
  // only while the texts are empty, and OK clears them.
  if (!effect.errorText.empty() || (link && !link->empty())) flag = true;
  if (!flag) return;
  const float W = ToolWidth(), H = ToolHeight();
  ImGui::SetNextWindowSize(ImVec2(500, 250), ImGuiCond_Once);
  // Centred: half the 500x250 size is subtracted from the screen centre.
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(Half(W) - 250), static_cast<float>(Half(H) - 125)),
                          ImGuiCond_Once);
  if (ImGui::Begin("Shader Compile Error!", &flag)) {
    ImGui::Separator();
    ImGui::SetCursorPosX(200);
    ImGui::TextColored(kToolRed, "COMPILE ERROR");
    ImGui::Separator();
    ImGui::TextUnformatted(effect.errorText.c_str());
    if (link && !link->empty()) ImGui::TextUnformatted(link->c_str());
    ImGui::Separator();
    ImGui::SetCursorPosX(215);
    if (ImGui::Button("OK", ImVec2(70, 30))) {
      effect.errorText.clear();
      if (link) link->clear();
      flag = false;
    }
  }
  ImGui::End();
}

void DrawDepth3DShaderEditor(bool& open) {
  if (!open) return;
  DepthShaderEditorState& s = *Editors().depthShaders;
  const float H = ToolHeight();
  if (!BeginToolWindow("Stereo3D Depth Shaders", &open, ImVec2(866, H - 20), ImVec2(0, 20))) return;
  ImGui::Separator();
  const char* items[kDepthShaderCount];
  for (int i = 0; i < kDepthShaderCount; ++i) items[i] = kDepthShaderFiles[i].item;
  const int previous = s.index;
  // Switching to an unmodified file clears it so it is reread from disk. A modified one keeps its
  // edits.
  if (ImGui::Combo("Select the Shader to View, Modify and Recompile", &s.index, items, kDepthShaderCount) &&
      s.index != previous && !s.files[s.index].Modified())
    s.files[s.index].loaded.clear();  // read again from the disk
  ImGui::Separator();
  FileEditor& file = s.files[s.index];
  if (file.loaded.empty()) {
    const std::string path = StereoShaderPath(kDepthShaderFiles[s.index].file);
    std::string text;
    ReadWholeFile(path, &text);
    file.Load(text);
    file.Bind(path);
    file.widget.SetLanguageDefinition(GlslLanguage());
  }
  if (file.Modified()) {
    // A rebuild is requested only after the save succeeds.
    if (ImGui::Button("Save & Recompile Shaders") && file.Save()) g_actions->requestShaderRebuild();
    ImGui::Separator();
  }
  file.DrawNotices();
  // Shows compile errors only, without the pipeline's link errors.
  DrawCompileErrorWindow(s.errorOpen, false);
  file.widget.Render("TextEditor");
  ImGui::End();
}

void DrawSettingsEditor(bool& open) {
  if (!open) return;
  SettingsEditorState& s = *Editors().settings;
  const float W = ToolWidth(), H = ToolHeight();
  if (!BeginToolWindow("Stereoloom", &open, ImVec2(866, H - 100), ImVec2(0, 20))) return;
  ImGui::Separator();
  ImGui::TextUnformatted("Any modifications and [Save File] to Stereoloom.ini will require a game RESTART!");
  ImGui::Separator();
  s.file.widget.SetLanguageDefinition(SettingsFileLanguage());
  if (s.file.loaded.empty()) {
    // The file's own bytes (line endings included) so that a save changes only what was
    // edited; the settings record's text when the file cannot be read.
    std::string text;
    // An unreadable or empty file falls back to the settings record's text.
    if (!ReadWholeFile(SettingsFilePath(), &text) || text.empty()) text = CurrentSettings().SettingsText;
    s.file.Load(text);
    s.file.Bind(SettingsFilePath());
  }
  if (s.file.Modified()) {
    if (ImGui::Button("Save File") && s.file.Save()) s.restartNotice = true;
    ImGui::Separator();
  }
  s.file.DrawNotices();
  if (s.restartNotice) {
    // Appearing re-centres the notice each time it opens again.
    ImGui::SetNextWindowSize(ImVec2(410, 130), ImGuiCond_Appearing);
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(Half(W) - 205), static_cast<float>(Half(H) - 65)),
                            ImGuiCond_Appearing);
    if (ImGui::Begin("Restart Game!", &s.restartNotice)) {
      ImGui::Separator();
      ImGui::TextColored(kToolRed,
                         "Please Restart the Game for the Settings to Take Effect!\n\nOnly the [Key_Settings] take "
                         "effect immediately!");
      ImGui::Separator();
      ImGui::SetCursorPosX(170);
      if (ImGui::Button("OK", ImVec2(70, 30))) s.restartNotice = false;
    }
    ImGui::End();
    // Rereads the key bindings every frame while the notice is up, which is how they take effect
    // without a restart.
    if (WrapperSettings* settings = GlobalSettings()) ReadKeyBindings(settings);
  }
  s.file.widget.Render("TextEditor");
  ImGui::End();
}

// Reads the last maxBytes of the file. At 5,000,000 bytes with a 1,048,576 limit, it starts at
// 3,951,424. On any failure out is left unchanged.
bool ReadFileTail(const std::string& path, size_t maxBytes, std::string* out) {
  std::FILE* f = OpenFile(path, "rb");
  if (!f) return false;
  std::string text;
  // 64-bit offsets: a log of 2 GiB or more is still shown (long has 32 bits on Windows).
#ifdef _WIN32
  auto seek = [f](int64_t at, int whence) { return _fseeki64(f, at, whence) == 0; };
  auto tell = [f]() { return static_cast<int64_t>(_ftelli64(f)); };
#else
  auto seek = [f](int64_t at, int whence) { return fseeko(f, static_cast<off_t>(at), whence) == 0; };
  auto tell = [f]() { return static_cast<int64_t>(ftello(f)); };
#endif
  bool ok = seek(0, SEEK_END);
  // A failed seek gives -1 here, which ends the read as a failure.
  const int64_t size = ok ? tell() : -1;
  ok = size >= 0;
  if (ok) {
    const int64_t from = size > static_cast<int64_t>(maxBytes) ? size - static_cast<int64_t>(maxBytes) : 0;
    ok = seek(from, SEEK_SET);
    char buffer[65536];
    size_t n;
    while (ok && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    ok = ok && !std::ferror(f);
  }
  std::fclose(f);
  if (ok) *out = std::move(text);
  return ok;
}

void DrawLogViewer(bool& open) {
  if (!open) return;
  LogViewerState& s = Editors().log;
  if (s.counter == 180) {
    ReadFileTail(LogFilePath(), kLogTailBytes, &s.text);  // a missing log keeps the old text
    s.counter = 0;
  }
  const float H = ToolHeight();
  ImGui::SetNextWindowSize(ImVec2(866, H - 100), ImGuiCond_Once);
  ImGui::SetNextWindowPos(ImVec2(0, 20), ImGuiCond_Once);
  if (ImGui::Begin("Stereoloom LOG", &open)) {
    ImGui::Separator();
    ImGui::TextUnformatted(
        "The Stereoloom.log is also accessible in to WORKING DIRECTORY of the game - most likely next to the "
        "game.exe");
    ImGui::Separator();
    ImGui::PushStyleColor(ImGuiCol_Text, kToolAccent);
    // The explicit end pointer skips format parsing, so a % in the log is shown literally.
    ImGui::TextUnformatted(s.text.data(), s.text.data() + s.text.size());
    ImGui::PopStyleColor();
  }
  ImGui::End();
  // Counts only while the viewer is open, because a closed viewer returns before this point.
  ++s.counter;
}

// Returns every editor to its first-use state, including unsaved edits and the log timer.
void ResetEditorWindowsForTesting() {
  Editors().depth = DepthEditorState();
  Editors().depthShaders = std::make_unique<DepthShaderEditorState>();
  Editors().settings = std::make_unique<SettingsEditorState>();
  Editors().log = LogViewerState();
}

}  // namespace sl
