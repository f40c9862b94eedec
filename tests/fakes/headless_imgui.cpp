/*
 * Drives Dear ImGui without a renderer and reads the drawn text back from the finished draw data.
 * HeadlessImGui owns a context with the default font, a built atlas and no settings file. Frame
 * runs one NewFrame, body and Render cycle, then calls ReadDrawData. ReadDrawData walks each draw
 * list, finds glyph quads by matching vertex UVs against the font's glyphs, rebuilds their pen
 * positions, and groups them into lines by baseline with blanks restored from the gaps.
 */
#include "fakes/headless_imgui.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include <imgui_internal.h>

namespace sl::testing {

bool UiWindow::Has(const std::string& text) const { return Line(text) != nullptr; }

const UiLine* UiWindow::Line(const std::string& text) const {
  for (const UiLine& line : lines)
    if (line.text == text) return &line;
  return nullptr;
}

const UiWindow* UiFrame::Find(const std::string& name) const {
  for (const UiWindow& window : windows)
    if (window.name == name) return &window;
  return nullptr;
}

std::vector<std::string> UiFrame::Names() const {
  std::vector<std::string> names;
  for (const UiWindow& window : windows) names.push_back(window.name);
  return names;
}

ImU32 Packed(float r, float g, float b, float a) { return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, a)); }

HeadlessImGui::HeadlessImGui(float width, float height, float fontSize) {
  context = ImGui::CreateContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  // With no ini file, window positions are never read from or written to disk between tests.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  ImFontConfig config;
  config.SizePixels = fontSize;
  io.Fonts->AddFontDefault(&config);
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // Builds the atlas before the first NewFrame, which needs a built font atlas; the pixels are
  // never uploaded.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
}

HeadlessImGui::~HeadlessImGui() { ImGui::DestroyContext(context); }

UiFrame HeadlessImGui::Frame(const std::function<void()>& body, float deltaTime) {
  ImGui::SetCurrentContext(context);
  ImGui::GetIO().DeltaTime = deltaTime;
  ImGui::NewFrame();
  body();
  ImGui::Render();
  return ReadDrawData();
}

namespace {

struct Glyph {
  float penX, penY, advance;
  char c;
  ImU32 colour;
};

// A glyph's four vertices as ImFont::RenderText writes them: (x0,y0,u0,v0), (x1,y0,u1,v0),
// (x1,y1,u1,v1), (x0,y1,u0,v1).
std::vector<Glyph> GlyphsOf(const ImDrawList& list, const ImFont& font) {
  // Keyed by each glyph's top-left UV, which is the first vertex of its quad. Only visible glyphs
  // below 128 are kept, so non-ASCII text is not read back.
  std::map<std::pair<float, float>, const ImFontGlyph*> byUv;
  for (const ImFontGlyph& glyph : font.Glyphs)
    if (glyph.Visible && glyph.Codepoint < 128) byUv[{glyph.U0, glyph.V0}] = &glyph;
  std::vector<Glyph> glyphs;
  const ImVector<ImDrawVert>& v = list.VtxBuffer;
  for (int i = 0; i + 3 < v.Size;) {
    auto found = byUv.find({v[i].uv.x, v[i].uv.y});
    const ImFontGlyph* g = found == byUv.end() ? nullptr : found->second;
    // A match also needs the opposite corner's UV and the quad's rectangular shape; zero-width
    // glyphs are refused so the scale below never divides by zero.
    if (!g || v[i + 2].uv.x != g->U1 || v[i + 2].uv.y != g->V1 || v[i + 1].pos.y != v[i].pos.y ||
        v[i + 3].pos.x != v[i].pos.x || g->X1 == g->X0) {
      // Not a glyph quad, so the scan moves one vertex and tries again from there.
      ++i;
      continue;
    }
    // Drawn width over font width: X0 1 and X1 7 drawn from x 101 to 107 give scale 1, and the pen
    // x becomes 101 - 1 = 100.
    const float scale = (v[i + 1].pos.x - v[i].pos.x) / (g->X1 - g->X0);
    glyphs.push_back({v[i].pos.x - g->X0 * scale, v[i].pos.y - g->Y0 * scale, g->AdvanceX * scale,
                      static_cast<char>(g->Codepoint), v[i].col});
    i += 4;
  }
  return glyphs;
}

std::vector<UiLine> LinesOf(std::vector<Glyph> glyphs) {
  std::stable_sort(glyphs.begin(), glyphs.end(), [](const Glyph& a, const Glyph& b) {
    // Baselines within half a pixel count as one row, ordered by x inside it.
    if (std::fabs(a.penY - b.penY) > 0.5f) return a.penY < b.penY;
    return a.penX < b.penX;
  });
  std::vector<UiLine> lines;
  const Glyph* previous = nullptr;
  for (const Glyph& g : glyphs) {
    if (!previous || std::fabs(g.penY - previous->penY) > 0.5f) {
      lines.push_back({std::string(1, g.c), g.penX, g.penY, g.colour});
    } else {
      // Blanks draw nothing: count them from the gap (ProggyClean is monospaced).
      const int blanks = static_cast<int>(std::lround((g.penX - previous->penX) / previous->advance)) - 1;
      lines.back().text += std::string(static_cast<size_t>(std::max(blanks, 0)), ' ') + g.c;
    }
    previous = &g;
  }
  return lines;
}

}  // namespace

UiFrame ReadDrawData() {
  UiFrame frame;
  ImDrawData* data = ImGui::GetDrawData();
  // Before the first Render there is no draw data, and the frame comes back empty.
  if (!data) return frame;
  const ImFont& font = *ImGui::GetIO().Fonts->Fonts[0];
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList& list = *data->CmdLists[n];
    UiWindow window;
    // A list with no owner gets an empty name, and pos and size stay zero when no window has that
    // name.
    window.name = list._OwnerName ? list._OwnerName : "";
    if (ImGuiWindow* w = ImGui::FindWindowByName(window.name.c_str())) {
      window.pos = w->Pos;
      window.size = w->Size;
    }
    window.lines = LinesOf(GlyphsOf(list, font));
    frame.windows.push_back(std::move(window));
  }
  return frame;
}

}  // namespace sl::testing
