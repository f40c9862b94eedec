/*
 * Draws the ImGui overlay with OpenGL inside a game's context, through the function table gl_.
 * NewFrame makes the program, buffers and font texture the first time it runs in a context, and
 * again after the current context changes. RenderDrawData uploads each draw list and issues its
 * commands into a target rectangle. It and the texture upload save the game's state before
 * changing it and put it back afterwards. Objects belong to the context stored in context_: they
 * are deleted only there, and otherwise Forget drops their names.
 */
#include "overlay/gl_backend.h"

#include "gl/gl_constants.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "overlay/info_windows.h"
#include "settings/log.h"
#include "settings/render_modes.h"

namespace sl {
namespace {


// Compile puts the version line from Init and a newline before this body. ProjMtx maps ImGui's
// display coordinates to clip space.
constexpr const char* kVertexShader = R"(
uniform mat4 ProjMtx;
in vec2 Position;
in vec2 UV;
in vec4 Color;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main() {
  Frag_UV = UV;
  Frag_Color = Color;
  gl_Position = ProjMtx * vec4(Position.xy, 0, 1);
}
)";

// Each pixel is the vertex colour times the texel from whichever texture the draw command binds.
constexpr const char* kFragmentShader = R"(
uniform sampler2D Texture;
in vec2 Frag_UV;
in vec4 Frag_Color;
out vec4 Out_Color;
void main() {
  Out_Color = Frag_Color * texture(Texture, Frag_UV.st);
}
)";

// Reads one integer of GL state, used to snapshot the game's values before the overlay changes
// them.
int Integer(const OverlayGL& gl, unsigned name) {
  int value = 0;
  gl.glGetIntegerv(name, &value);
  return value;
}

// Every unpack parameter with the value the overlay's uploads need: rows of the array's own
// width, nothing skipped, no byte swapping. A game that leaves rows or pixels skipped at the
// swap would otherwise make glTexImage2D read past the end of the overlay's pixels.
struct UnpackParameter {
  unsigned name;
  int value;
};
// Listed in the order unpack_ stores the game's values, so the destructor restores each parameter
// by the same index.
constexpr UnpackParameter kUnpackParameters[] = {
    {GL_UNPACK_SWAP_BYTES, 0},   {GL_UNPACK_LSB_FIRST, 0},    {GL_UNPACK_ROW_LENGTH, 0},
    {GL_UNPACK_SKIP_ROWS, 0},    {GL_UNPACK_SKIP_PIXELS, 0},  {GL_UNPACK_ALIGNMENT, 4},
    {GL_UNPACK_IMAGE_HEIGHT, 0}, {GL_UNPACK_SKIP_IMAGES, 0},
};
constexpr size_t kUnpackCount = sizeof kUnpackParameters / sizeof kUnpackParameters[0];

// The texture-related state the device-object set-up and the logo upload change.
class TextureUploadState {
 public:
  // The game's active unit is read before switching to unit 0, so texture_ is unit 0's binding,
  // the one the upload replaces.
  explicit TextureUploadState(const OverlayGL& gl) : gl_(gl) {
    activeTexture_ = Integer(gl, GL_ACTIVE_TEXTURE);
    gl.glActiveTexture(GL_TEXTURE0);
    texture_ = Integer(gl, GL_TEXTURE_BINDING_2D);
    for (size_t i = 0; i < kUnpackCount; ++i) unpack_[i] = Integer(gl, kUnpackParameters[i].name);
    unpackBuffer_ = Integer(gl, GL_PIXEL_UNPACK_BUFFER_BINDING);
    // A bound unpack buffer would make the pixel pointers offsets into the game's buffer.
    gl.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    for (const UnpackParameter& parameter : kUnpackParameters) gl.glPixelStorei(parameter.name, parameter.value);
  }
  // The texture is rebound while unit 0 is still active, and only then does the game's active unit
  // come back. Swapping the last two calls would put the game's texture on the wrong unit.
  ~TextureUploadState() {
    for (size_t i = 0; i < kUnpackCount; ++i) gl_.glPixelStorei(kUnpackParameters[i].name, unpack_[i]);
    gl_.glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<unsigned>(unpackBuffer_));
    gl_.glBindTexture(GL_TEXTURE_2D, static_cast<unsigned>(texture_));
    gl_.glActiveTexture(static_cast<unsigned>(activeTexture_));
  }
  // A copy would restore the game's state a second time, at its own destruction.
  TextureUploadState(const TextureUploadState&) = delete;
  TextureUploadState& operator=(const TextureUploadState&) = delete;

 private:
  // Held by reference: the OverlayGL must outlive the scope that owns this object.
  const OverlayGL& gl_;
  int activeTexture_, texture_, unpackBuffer_;
  int unpack_[kUnpackCount] = {};
};

void SetEnabled(const OverlayGL& gl, unsigned capability, bool on) {
  if (on)
    gl.glEnable(capability);
  else
    gl.glDisable(capability);
}

}  // namespace

// A display module's picture is seen larger than a monitor's: a larger font there.
float OverlayFontSize(int renderMode) {
  // A render mode that is not found gets the monitor size, 13.
  const RenderModeInfo* info = FindRenderMode(renderMode);
  return info && info->displayModule ? 24.0f : 13.0f;
}

void OverlayRenderer::Init(const char* glslVersion) {
  // snprintf truncates a string too long for glslVersion_ and always terminates it.
  std::snprintf(glslVersion_, sizeof glslVersion_, "%s", glslVersion);
  ImGuiIO& io = ImGui::GetIO();
  io.BackendRendererName = "stereoloom_opengl3";
  // A window of more than 65536 vertices (a long line in an editor) needs the draw lists'
  // vertex offsets: 16-bit indices would wrap and draw garbage.
  if (gl_.glDrawElementsBaseVertex) io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
}

// Returns 0 when the shader cannot be created or does not compile; a failed shader is deleted and
// its log is not read.
unsigned OverlayRenderer::Compile(unsigned type, const char* body) {
  unsigned shader = gl_.glCreateShader(type);
  if (!shader) return 0;
  const char* parts[] = {glslVersion_, "\n", body};
  gl_.glShaderSource(shader, 3, parts, nullptr);
  gl_.glCompileShader(shader);
  int compiled = 0;
  gl_.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  gl_.glDeleteShader(shader);
  return 0;
}

bool OverlayRenderer::CreateDeviceObjects(int renderMode) {
  // context_ is set even when creation fails. With failed_ set, NewFrame then retries only after
  // the context changes, not every frame.
  context_ = gl_.wglGetCurrentContext();
  // Restored at the end, so the game finds these two bindings as it left them.
  const int arrayBuffer = Integer(gl_, GL_ARRAY_BUFFER_BINDING);
  const int vertexArray = Integer(gl_, GL_VERTEX_ARRAY_BINDING);

  unsigned vertex = Compile(GL_VERTEX_SHADER, kVertexShader);
  // The fragment shader is compiled only if the vertex shader compiled. If either fails, linked
  // stays 0 and the failure path below runs.
  unsigned fragment = vertex ? Compile(GL_FRAGMENT_SHADER, kFragmentShader) : 0;
  int linked = 0;
  if (fragment) {
    program_ = gl_.glCreateProgram();
    gl_.glAttachShader(program_, vertex);
    gl_.glAttachShader(program_, fragment);
    gl_.glLinkProgram(program_);
    gl_.glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    // The linked program keeps the compiled code, so the shaders are detached and deleted whether
    // or not the link succeeded.
    gl_.glDetachShader(program_, vertex);
    gl_.glDetachShader(program_, fragment);
  }
  if (vertex) gl_.glDeleteShader(vertex);
  if (fragment) gl_.glDeleteShader(fragment);
  if (!linked) {
    WriteLog("Failed to create the overlay's OpenGL program (%s)", glslVersion_);
    if (program_) gl_.glDeleteProgram(program_);
    program_ = 0;
    return false;
  }
  textureLocation_ = gl_.glGetUniformLocation(program_, "Texture");
  projectionLocation_ = gl_.glGetUniformLocation(program_, "ProjMtx");
  positionLocation_ = static_cast<unsigned>(gl_.glGetAttribLocation(program_, "Position"));
  uvLocation_ = static_cast<unsigned>(gl_.glGetAttribLocation(program_, "UV"));
  colourLocation_ = static_cast<unsigned>(gl_.glGetAttribLocation(program_, "Color"));
  gl_.glGenBuffers(1, &vertexBuffer_);
  gl_.glGenBuffers(1, &elementBuffer_);

  ImGuiIO& io = ImGui::GetIO();
  // The atlas is rebuilt at the current render mode's size, so objects made again after a context
  // change use the current mode's font size.
  io.Fonts->Clear();
  ImFontConfig font;
  font.SizePixels = OverlayFontSize(renderMode);
  io.Fonts->AddFontDefault(&font);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  fontTexture_ = MakeTexture(GL_RGBA, width, height, GL_RGBA, pixels);
  // The GL texture name travels as ImTextureID; RenderDrawData casts it back to bind it for each
  // command.
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(fontTexture_)));

  gl_.glBindBuffer(GL_ARRAY_BUFFER, static_cast<unsigned>(arrayBuffer));
  gl_.glBindVertexArray(static_cast<unsigned>(vertexArray));
  return true;
}

bool OverlayRenderer::NewFrame(int renderMode) {
  // The game made a new context (a renderer rebuild): the names kept are of the old one, and
  // in the new one they may be the game's own objects. They are forgotten, never bound there
  // (nor deleted: that would delete the game's), and made again in the current context.
  void* current = gl_.wglGetCurrentContext();
  // failed_ counts as well: a failure in the old context is forgotten, so creation is tried again
  // in the new one.
  if ((program_ || failed_) && current != context_) {
    WriteLog("The overlay's OpenGL objects are made again for the game's new context");
    Forget();
  }
  if (program_) return true;
  if (failed_) return false;
  failed_ = !CreateDeviceObjects(renderMode);
  return !failed_;
}

unsigned OverlayRenderer::MakeLogoTexture() {
  // Made lazily, once per context. It returns 0 without a program or in a foreign context, and
  // Forget zeroes the name so the logo is made again.
  if (logoTexture_ || !program_ || gl_.wglGetCurrentContext() != context_) return logoTexture_;
  logoTexture_ = MakeTexture(GL_RGB, kLogoWidth, kLogoHeight, GL_BGR, LogoPixels().data());
  return logoTexture_;
}

// Linear filtering, rows aligned to 4 bytes; the game's texture and unpack state stay as they were.
unsigned OverlayRenderer::MakeTexture(unsigned internalFormat, int width, int height, unsigned format,
                                      const void* pixels) {
  // saved is destroyed at return, after glTexImage2D, so the game's binding and unpack state come
  // back and the new texture is left unbound.
  TextureUploadState saved(gl_);
  unsigned name = 0;
  gl_.glGenTextures(1, &name);
  gl_.glBindTexture(GL_TEXTURE_2D, name);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl_.glTexImage2D(GL_TEXTURE_2D, 0, static_cast<int>(internalFormat), width, height, 0, format,
                   GL_UNSIGNED_BYTE, pixels);
  return name;
}

void OverlayRenderer::Shutdown() {
  if (program_ && gl_.wglGetCurrentContext() == context_) {
    gl_.glDeleteBuffers(1, &vertexBuffer_);
    gl_.glDeleteBuffers(1, &elementBuffer_);
    gl_.glDeleteProgram(program_);
    gl_.glDeleteTextures(1, &fontTexture_);
    if (logoTexture_) gl_.glDeleteTextures(1, &logoTexture_);
  }
  // In another context the names may be the game's objects now: forget them.
  Forget();
}

void OverlayRenderer::Forget() {
  // Names are zeroed, not deleted; the next NewFrame creates everything again.
  fontTexture_ = program_ = vertexBuffer_ = elementBuffer_ = logoTexture_ = 0;
  context_ = nullptr;
  failed_ = false;
}

void OverlayRenderer::SetupRenderState(const ImDrawData* data, const UIRect& into, unsigned vertexArray,
                                       bool flipUI) {
  gl_.glEnable(GL_BLEND);
  gl_.glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
  gl_.glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  gl_.glDisable(GL_CULL_FACE);
  gl_.glDisable(GL_DEPTH_TEST);
  gl_.glDisable(GL_STENCIL_TEST);
  gl_.glEnable(GL_SCISSOR_TEST);
  gl_.glDisable(GL_PRIMITIVE_RESTART);
  gl_.glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  gl_.glViewport(into.x, into.y, into.width, into.height);
  const float left = data->DisplayPos.x, right = data->DisplayPos.x + data->DisplaySize.x;
  float top = data->DisplayPos.y, bottom = data->DisplayPos.y + data->DisplaySize.y;
  // Example, with DisplayPos (0,0) and size 1920x1080: x 0 maps to -1 and x 1920 to +1; y 0 maps
  // to +1 (top) and y 1080 to -1. flipUI swaps top and bottom, so y 0 maps to -1 and the UI is
  // drawn upside down.
  if (flipUI) std::swap(top, bottom);
  const float projection[16] = {
      2.0f / (right - left), 0, 0, 0,
      0, 2.0f / (top - bottom), 0, 0,
      0, 0, -1.0f, 0,
      (right + left) / (left - right), (top + bottom) / (bottom - top), 0, 1.0f,
  };
  gl_.glUseProgram(program_);
  gl_.glUniform1i(textureLocation_, 0);
  gl_.glUniformMatrix4fv(projectionLocation_, 1, 0, projection);
  // Unbinding unit 0's sampler makes the texture's own linear filtering apply instead of a sampler
  // the game left bound.
  if (gl_.glBindSampler) gl_.glBindSampler(0, 0);
  // The attribute layout is set on the overlay's own vertex array, so the game's vertex array
  // keeps its attributes.
  gl_.glBindVertexArray(vertexArray);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elementBuffer_);
  gl_.glEnableVertexAttribArray(positionLocation_);
  gl_.glEnableVertexAttribArray(uvLocation_);
  gl_.glEnableVertexAttribArray(colourLocation_);
  const int stride = static_cast<int>(sizeof(ImDrawVert));
  gl_.glVertexAttribPointer(positionLocation_, 2, GL_FLOAT, 0, stride,
                            reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
  gl_.glVertexAttribPointer(uvLocation_, 2, GL_FLOAT, 0, stride,
                            reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
  // Colour is four bytes normalized to 0..1.
  gl_.glVertexAttribPointer(colourLocation_, 4, GL_UNSIGNED_BYTE, 1, stride,
                            reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
}

void OverlayRenderer::RenderDrawData(const ImDrawData* data, bool flipUI, UIRect into) {
  // Only in the context its objects belong to (NewFrame makes them again after a change).
  if (!data || !program_ || gl_.wglGetCurrentContext() != context_) return;
  // Example: a 1280x720 display at scale 2 gives a 2560x1440 framebuffer.
  const int width = static_cast<int>(data->DisplaySize.x * data->FramebufferScale.x);
  const int height = static_cast<int>(data->DisplaySize.y * data->FramebufferScale.y);
  if (width <= 0 || height <= 0) return;
  // An empty target means the whole framebuffer from the origin, which makes toX and toY equal 1.
  if (into.width <= 0 || into.height <= 0) into = UIRect{0, 0, width, height};
  // Display pixels to target pixels: the scissor boxes shrink with the projection.
  const float toX = static_cast<float>(into.width) / static_cast<float>(width);
  const float toY = static_cast<float>(into.height) / static_cast<float>(height);

  // The game's state, put back exactly after the draw.
  const int activeTexture = Integer(gl_, GL_ACTIVE_TEXTURE);
  gl_.glActiveTexture(GL_TEXTURE0);
  const int program = Integer(gl_, GL_CURRENT_PROGRAM);
  const int texture = Integer(gl_, GL_TEXTURE_BINDING_2D);
  const int sampler = gl_.glBindSampler ? Integer(gl_, GL_SAMPLER_BINDING) : 0;
  const int arrayBuffer = Integer(gl_, GL_ARRAY_BUFFER_BINDING);
  const int vertexArray = Integer(gl_, GL_VERTEX_ARRAY_BINDING);
  int polygonMode[2] = {};
  gl_.glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  int viewport[4] = {}, scissorBox[4] = {};
  gl_.glGetIntegerv(GL_VIEWPORT, viewport);
  gl_.glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
  const int blendSrcRgb = Integer(gl_, GL_BLEND_SRC_RGB), blendDstRgb = Integer(gl_, GL_BLEND_DST_RGB);
  const int blendSrcAlpha = Integer(gl_, GL_BLEND_SRC_ALPHA), blendDstAlpha = Integer(gl_, GL_BLEND_DST_ALPHA);
  const int equationRgb = Integer(gl_, GL_BLEND_EQUATION_RGB), equationAlpha = Integer(gl_, GL_BLEND_EQUATION_ALPHA);
  const bool blend = gl_.glIsEnabled(GL_BLEND) != 0, cull = gl_.glIsEnabled(GL_CULL_FACE) != 0;
  const bool depth = gl_.glIsEnabled(GL_DEPTH_TEST) != 0, stencil = gl_.glIsEnabled(GL_STENCIL_TEST) != 0;
  const bool scissor = gl_.glIsEnabled(GL_SCISSOR_TEST) != 0;
  const bool restart = gl_.glIsEnabled(GL_PRIMITIVE_RESTART) != 0;

  unsigned ownVertexArray = 0;
  // A fresh vertex array for each call, deleted once all lists are drawn.
  gl_.glGenVertexArrays(1, &ownVertexArray);
  SetupRenderState(data, into, ownVertexArray, flipUI);

  const ImVec2 offset = data->DisplayPos, scale = data->FramebufferScale;
  const unsigned indexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    // Each list's vertices and indices are uploaded whole; commands address them through IdxOffset
    // and VtxOffset.
    gl_.glBufferData(GL_ARRAY_BUFFER, static_cast<intptr_t>(list->VtxBuffer.Size) * static_cast<intptr_t>(sizeof(ImDrawVert)),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
    gl_.glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<intptr_t>(list->IdxBuffer.Size) * static_cast<intptr_t>(sizeof(ImDrawIdx)),
                     list->IdxBuffer.Data, GL_STREAM_DRAW);
    for (int c = 0; c < list->CmdBuffer.Size; ++c) {
      const ImDrawCmd& command = list->CmdBuffer[c];
      // The reset sentinel reapplies the overlay's state; any other callback is called with the
      // list and the command, and draws nothing here.
      if (command.UserCallback) {
        if (command.UserCallback == ImDrawCallback_ResetRenderState)
          SetupRenderState(data, into, ownVertexArray, flipUI);
        else
          command.UserCallback(list, &command);
        continue;
      }
      // Clip rectangles are in display coordinates. Subtracting DisplayPos and multiplying by the
      // scale gives framebuffer pixels.
      const float x0 = (command.ClipRect.x - offset.x) * scale.x, y0 = (command.ClipRect.y - offset.y) * scale.y;
      const float x1 = (command.ClipRect.z - offset.x) * scale.x, y1 = (command.ClipRect.w - offset.y) * scale.y;
      // An empty or inverted clip rectangle draws nothing.
      if (x1 <= x0 || y1 <= y0) continue;
      // The scissor box follows the projection: from the bottom, or from the top when flipped;
      // scaled into the target rectangle like the projection.
      const float y = flipUI ? y0 : static_cast<float>(height) - y1;
      gl_.glScissor(into.x + static_cast<int>(x0 * toX), into.y + static_cast<int>(y * toY),
                    static_cast<int>((x1 - x0) * toX), static_cast<int>((y1 - y0) * toY));
      gl_.glBindTexture(GL_TEXTURE_2D, static_cast<unsigned>(reinterpret_cast<intptr_t>(command.GetTexID())));
      // Byte offset of the command's first index within the element buffer.
      const void* indices = reinterpret_cast<const void*>(static_cast<intptr_t>(command.IdxOffset * sizeof(ImDrawIdx)));
      // VtxOffset is added to every index. Init sets RendererHasVtxOffset only when this function
      // exists, and without that flag ImGui keeps VtxOffset at 0, so plain glDrawElements is
      // enough.
      if (gl_.glDrawElementsBaseVertex)
        gl_.glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<int>(command.ElemCount), indexType, indices,
                                     static_cast<int>(command.VtxOffset));
      else
        gl_.glDrawElements(GL_TRIANGLES, static_cast<int>(command.ElemCount), indexType, indices);
    }
  }
  gl_.glDeleteVertexArrays(1, &ownVertexArray);

  // The game's state is put back in full, including the capabilities SetupRenderState changed.
  gl_.glUseProgram(static_cast<unsigned>(program));
  gl_.glBindTexture(GL_TEXTURE_2D, static_cast<unsigned>(texture));
  if (gl_.glBindSampler) gl_.glBindSampler(0, static_cast<unsigned>(sampler));
  gl_.glActiveTexture(static_cast<unsigned>(activeTexture));
  gl_.glBindVertexArray(static_cast<unsigned>(vertexArray));
  gl_.glBindBuffer(GL_ARRAY_BUFFER, static_cast<unsigned>(arrayBuffer));
  gl_.glBlendEquationSeparate(static_cast<unsigned>(equationRgb), static_cast<unsigned>(equationAlpha));
  gl_.glBlendFuncSeparate(static_cast<unsigned>(blendSrcRgb), static_cast<unsigned>(blendDstRgb),
                          static_cast<unsigned>(blendSrcAlpha), static_cast<unsigned>(blendDstAlpha));
  SetEnabled(gl_, GL_BLEND, blend);
  SetEnabled(gl_, GL_CULL_FACE, cull);
  SetEnabled(gl_, GL_DEPTH_TEST, depth);
  SetEnabled(gl_, GL_STENCIL_TEST, stencil);
  SetEnabled(gl_, GL_SCISSOR_TEST, scissor);
  SetEnabled(gl_, GL_PRIMITIVE_RESTART, restart);
  // A core context knows one polygon mode for both faces; a compatibility one may hold two.
  if (polygonMode[0] == polygonMode[1] || polygonMode[1] == 0) {
    gl_.glPolygonMode(GL_FRONT_AND_BACK, static_cast<unsigned>(polygonMode[0]));
  } else {
    gl_.glPolygonMode(GL_FRONT, static_cast<unsigned>(polygonMode[0]));
    gl_.glPolygonMode(GL_BACK, static_cast<unsigned>(polygonMode[1]));
  }
  // The viewport and scissor box come last, after all draws, since every command sets its own
  // scissor box.
  gl_.glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl_.glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
}

}  // namespace sl
