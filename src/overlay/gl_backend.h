#pragma once
// The overlay's OpenGL renderer for ImGui (GLSL 150-style, vertex array per draw): builds its
// program, buffers and font texture on first use, draws ImGui's draw data with the game's state
// saved before and put back after, and can flip the UI vertically (projection and scissor) and
// draw it into a rectangle of the framebuffer (an eye's place in a side-by-side picture).

#include <imgui.h>

#include "overlay/gl_functions.h"

namespace sl {

// 24 pixels for the SteamVR and SpatialLabs modes (1, 99), else 13.
float OverlayFontSize(int renderMode);

// Where in the draw framebuffer the UI goes, in pixels from the bottom left; an empty rectangle
// is the display's size at the origin.
struct UIRect {
  int x = 0, y = 0, width = 0, height = 0;
};

class OverlayRenderer {
 public:
  explicit OverlayRenderer(const OverlayGL& gl) : gl_(gl) {}
  ~OverlayRenderer() = default;
  OverlayRenderer(const OverlayRenderer&) = delete;
  OverlayRenderer& operator=(const OverlayRenderer&) = delete;

  // The shader version line, e.g. "#version 150".
  void Init(const char* glslVersion);
  // Builds the device objects on first use, and again when another context is current than
  // the one they were made in: the current context's font atlas cleared and ProggyClean
  // added at OverlayFontSize(renderMode). False when they could not be built.
  bool NewFrame(int renderMode);
  // Draws into the current draw framebuffer, scaled into `into`; flipUI draws the UI upside down.
  void RenderDrawData(const ImDrawData* data, bool flipUI, UIRect into = {});
  // Deletes the device objects when their context is current (else forgets them).
  void Shutdown();

  // The welcome window's logo as a texture (RGB, linear) of the current context, or 0.
  unsigned MakeLogoTexture();

  bool HasDeviceObjects() const { return program_ != 0; }

 private:
  bool CreateDeviceObjects(int renderMode);
  void Forget();  // the names and the context they belong to, without deleting anything
  unsigned Compile(unsigned type, const char* body);
  unsigned MakeTexture(unsigned internalFormat, int width, int height, unsigned format, const void* pixels);
  void SetupRenderState(const ImDrawData* data, const UIRect& into, unsigned vertexArray, bool flipUI);

  const OverlayGL& gl_;
  char glslVersion_[32] = "#version 150";
  unsigned fontTexture_ = 0, program_ = 0, vertexBuffer_ = 0, elementBuffer_ = 0;
  unsigned logoTexture_ = 0;
  int textureLocation_ = -1, projectionLocation_ = -1;
  unsigned positionLocation_ = 0, uvLocation_ = 0, colourLocation_ = 0;
  void* context_ = nullptr;
  bool failed_ = false;
};

}  // namespace sl
