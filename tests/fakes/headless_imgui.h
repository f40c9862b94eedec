#pragma once
// Dear ImGui without a renderer, for tests: a context with the default font, one frame at a
// time, and the texts of the finished draw data read back from the glyph quads (with their
// position and colour) per window.

#include <functional>
#include <string>
#include <vector>

#include <imgui.h>

namespace sl::testing {

struct UiLine {
  std::string text;
  float x = 0, y = 0;  // pen position of the first glyph, display pixels
  ImU32 colour = 0;    // of the first glyph
};

struct UiWindow {
  std::string name;
  ImVec2 pos, size;
  std::vector<UiLine> lines;
  bool Has(const std::string& text) const;
  const UiLine* Line(const std::string& text) const;  // the line with exactly this text
};

struct UiFrame {
  std::vector<UiWindow> windows;  // those that drew something this frame, in draw order
  const UiWindow* Find(const std::string& name) const;
  std::vector<std::string> Names() const;
};

class HeadlessImGui {
 public:
  // A fresh context made current, display width x height, ProggyClean at fontSize pixels.
  HeadlessImGui(float width, float height, float fontSize = 13.0f);
  ~HeadlessImGui();
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  // NewFrame, body, Render; deltaTime seconds since the previous frame.
  UiFrame Frame(const std::function<void()>& body, float deltaTime = 1.0f / 60.0f);

  ImGuiContext* context = nullptr;
};

// The texts of the current context's draw data (after Render).
UiFrame ReadDrawData();

// ImGui's packed colour of an RGBA colour.
ImU32 Packed(float r, float g, float b, float a);

}  // namespace sl::testing
