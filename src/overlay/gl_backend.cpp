#include "overlay/gl_backend.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "overlay/info_windows.h"
#include "settings/log.h"

namespace sl {
namespace {

constexpr unsigned kGL_TEXTURE_2D = 0x0DE1;
constexpr unsigned kGL_TEXTURE0 = 0x84C0;
constexpr unsigned kGL_ACTIVE_TEXTURE = 0x84E0;
constexpr unsigned kGL_TEXTURE_BINDING_2D = 0x8069;
constexpr unsigned kGL_SAMPLER_BINDING = 0x8919;
constexpr unsigned kGL_CURRENT_PROGRAM = 0x8B8D;
constexpr unsigned kGL_ARRAY_BUFFER = 0x8892;
constexpr unsigned kGL_ELEMENT_ARRAY_BUFFER = 0x8893;
constexpr unsigned kGL_ARRAY_BUFFER_BINDING = 0x8894;
constexpr unsigned kGL_VERTEX_ARRAY_BINDING = 0x85B5;
constexpr unsigned kGL_PIXEL_UNPACK_BUFFER = 0x88EC;
constexpr unsigned kGL_PIXEL_UNPACK_BUFFER_BINDING = 0x88EF;
constexpr unsigned kGL_UNPACK_ROW_LENGTH = 0x0CF2;
constexpr unsigned kGL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr unsigned kGL_POLYGON_MODE = 0x0B40;
constexpr unsigned kGL_VIEWPORT = 0x0BA2;
constexpr unsigned kGL_SCISSOR_BOX = 0x0C10;
constexpr unsigned kGL_BLEND_SRC_RGB = 0x80C9;
constexpr unsigned kGL_BLEND_DST_RGB = 0x80C8;
constexpr unsigned kGL_BLEND_SRC_ALPHA = 0x80CB;
constexpr unsigned kGL_BLEND_DST_ALPHA = 0x80CA;
constexpr unsigned kGL_BLEND_EQUATION_RGB = 0x8009;
constexpr unsigned kGL_BLEND_EQUATION_ALPHA = 0x883D;
constexpr unsigned kGL_BLEND = 0x0BE2;
constexpr unsigned kGL_CULL_FACE = 0x0B44;
constexpr unsigned kGL_DEPTH_TEST = 0x0B71;
constexpr unsigned kGL_STENCIL_TEST = 0x0B90;
constexpr unsigned kGL_SCISSOR_TEST = 0x0C11;
constexpr unsigned kGL_PRIMITIVE_RESTART = 0x8F9D;
constexpr unsigned kGL_FRONT = 0x0404;
constexpr unsigned kGL_BACK = 0x0405;
constexpr unsigned kGL_FRONT_AND_BACK = 0x0408;
constexpr unsigned kGL_FILL = 0x1B02;
constexpr unsigned kGL_FUNC_ADD = 0x8006;
constexpr unsigned kGL_SRC_ALPHA = 0x0302;
constexpr unsigned kGL_ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr unsigned kGL_ONE = 1;
constexpr unsigned kGL_TEXTURE_MIN_FILTER = 0x2801;
constexpr unsigned kGL_TEXTURE_MAG_FILTER = 0x2800;
constexpr int kGL_LINEAR = 0x2601;
constexpr unsigned kGL_RGBA = 0x1908;
constexpr unsigned kGL_RGB = 0x1907;
constexpr unsigned kGL_BGR = 0x80E0;
constexpr unsigned kGL_UNSIGNED_BYTE = 0x1401;
constexpr unsigned kGL_UNSIGNED_SHORT = 0x1403;
constexpr unsigned kGL_UNSIGNED_INT = 0x1405;
constexpr unsigned kGL_FLOAT = 0x1406;
constexpr unsigned kGL_TRIANGLES = 0x0004;
constexpr unsigned kGL_STREAM_DRAW = 0x88E0;
constexpr unsigned kGL_VERTEX_SHADER = 0x8B31;
constexpr unsigned kGL_FRAGMENT_SHADER = 0x8B30;
constexpr unsigned kGL_COMPILE_STATUS = 0x8B81;
constexpr unsigned kGL_LINK_STATUS = 0x8B82;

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

constexpr const char* kFragmentShader = R"(
uniform sampler2D Texture;
in vec2 Frag_UV;
in vec4 Frag_Color;
out vec4 Out_Color;
void main() {
  Out_Color = Frag_Color * texture(Texture, Frag_UV.st);
}
)";

int Integer(const OverlayGL& gl, unsigned name) {
  int value = 0;
  gl.glGetIntegerv(name, &value);
  return value;
}

// The texture-related state the device-object set-up and the logo upload change.
class TextureUploadState {
 public:
  explicit TextureUploadState(const OverlayGL& gl) : gl_(gl) {
    activeTexture_ = Integer(gl, kGL_ACTIVE_TEXTURE);
    gl.glActiveTexture(kGL_TEXTURE0);
    texture_ = Integer(gl, kGL_TEXTURE_BINDING_2D);
    rowLength_ = Integer(gl, kGL_UNPACK_ROW_LENGTH);
    alignment_ = Integer(gl, kGL_UNPACK_ALIGNMENT);
    unpackBuffer_ = Integer(gl, kGL_PIXEL_UNPACK_BUFFER_BINDING);
    // A bound unpack buffer would make the pixel pointers offsets into the game's buffer.
    gl.glBindBuffer(kGL_PIXEL_UNPACK_BUFFER, 0);
    gl.glPixelStorei(kGL_UNPACK_ROW_LENGTH, 0);
  }
  ~TextureUploadState() {
    gl_.glPixelStorei(kGL_UNPACK_ROW_LENGTH, rowLength_);
    gl_.glPixelStorei(kGL_UNPACK_ALIGNMENT, alignment_);
    gl_.glBindBuffer(kGL_PIXEL_UNPACK_BUFFER, static_cast<unsigned>(unpackBuffer_));
    gl_.glBindTexture(kGL_TEXTURE_2D, static_cast<unsigned>(texture_));
    gl_.glActiveTexture(static_cast<unsigned>(activeTexture_));
  }
  TextureUploadState(const TextureUploadState&) = delete;
  TextureUploadState& operator=(const TextureUploadState&) = delete;

 private:
  const OverlayGL& gl_;
  int activeTexture_, texture_, rowLength_, alignment_, unpackBuffer_;
};

void SetEnabled(const OverlayGL& gl, unsigned capability, bool on) {
  if (on)
    gl.glEnable(capability);
  else
    gl.glDisable(capability);
}

}  // namespace

float OverlayFontSize(int renderMode) { return renderMode == 1 || renderMode == 99 ? 24.0f : 13.0f; }

void OverlayRenderer::Init(const char* glslVersion) {
  std::snprintf(glslVersion_, sizeof glslVersion_, "%s", glslVersion);
  ImGuiIO& io = ImGui::GetIO();
  io.BackendRendererName = "stereoloom_opengl3";
}

unsigned OverlayRenderer::Compile(unsigned type, const char* body) {
  unsigned shader = gl_.glCreateShader(type);
  if (!shader) return 0;
  const char* parts[] = {glslVersion_, "\n", body};
  gl_.glShaderSource(shader, 3, parts, nullptr);
  gl_.glCompileShader(shader);
  int compiled = 0;
  gl_.glGetShaderiv(shader, kGL_COMPILE_STATUS, &compiled);
  if (compiled) return shader;
  gl_.glDeleteShader(shader);
  return 0;
}

bool OverlayRenderer::CreateDeviceObjects(int renderMode) {
  context_ = gl_.wglGetCurrentContext();
  const int arrayBuffer = Integer(gl_, kGL_ARRAY_BUFFER_BINDING);
  const int vertexArray = Integer(gl_, kGL_VERTEX_ARRAY_BINDING);

  unsigned vertex = Compile(kGL_VERTEX_SHADER, kVertexShader);
  unsigned fragment = vertex ? Compile(kGL_FRAGMENT_SHADER, kFragmentShader) : 0;
  int linked = 0;
  if (fragment) {
    program_ = gl_.glCreateProgram();
    gl_.glAttachShader(program_, vertex);
    gl_.glAttachShader(program_, fragment);
    gl_.glLinkProgram(program_);
    gl_.glGetProgramiv(program_, kGL_LINK_STATUS, &linked);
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
  io.Fonts->Clear();
  ImFontConfig font;
  font.SizePixels = OverlayFontSize(renderMode);
  io.Fonts->AddFontDefault(&font);
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  {
    TextureUploadState saved(gl_);
    gl_.glGenTextures(1, &fontTexture_);
    gl_.glBindTexture(kGL_TEXTURE_2D, fontTexture_);
    gl_.glTexParameteri(kGL_TEXTURE_2D, kGL_TEXTURE_MIN_FILTER, kGL_LINEAR);
    gl_.glTexParameteri(kGL_TEXTURE_2D, kGL_TEXTURE_MAG_FILTER, kGL_LINEAR);
    gl_.glPixelStorei(kGL_UNPACK_ALIGNMENT, 4);
    gl_.glTexImage2D(kGL_TEXTURE_2D, 0, static_cast<int>(kGL_RGBA), width, height, 0, kGL_RGBA,
                     kGL_UNSIGNED_BYTE, pixels);
  }
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(fontTexture_)));

  gl_.glBindBuffer(kGL_ARRAY_BUFFER, static_cast<unsigned>(arrayBuffer));
  gl_.glBindVertexArray(static_cast<unsigned>(vertexArray));
  return true;
}

bool OverlayRenderer::NewFrame(int renderMode) {
  if (program_) return true;
  if (failed_) return false;
  failed_ = !CreateDeviceObjects(renderMode);
  return !failed_;
}

unsigned OverlayRenderer::MakeLogoTexture() {
  if (logoTexture_ || !program_) return logoTexture_;
  TextureUploadState saved(gl_);
  gl_.glGenTextures(1, &logoTexture_);
  gl_.glBindTexture(kGL_TEXTURE_2D, logoTexture_);
  gl_.glTexParameteri(kGL_TEXTURE_2D, kGL_TEXTURE_MIN_FILTER, kGL_LINEAR);
  gl_.glTexParameteri(kGL_TEXTURE_2D, kGL_TEXTURE_MAG_FILTER, kGL_LINEAR);
  gl_.glPixelStorei(kGL_UNPACK_ALIGNMENT, 4);
  gl_.glTexImage2D(kGL_TEXTURE_2D, 0, static_cast<int>(kGL_RGB), kLogoWidth, kLogoHeight, 0, kGL_BGR,
                   kGL_UNSIGNED_BYTE, LogoPixels().data());
  return logoTexture_;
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
  fontTexture_ = program_ = vertexBuffer_ = elementBuffer_ = logoTexture_ = 0;
  context_ = nullptr;
  failed_ = false;
}

void OverlayRenderer::SetupRenderState(const ImDrawData* data, int width, int height, unsigned vertexArray,
                                       bool flipUI) {
  gl_.glEnable(kGL_BLEND);
  gl_.glBlendEquationSeparate(kGL_FUNC_ADD, kGL_FUNC_ADD);
  gl_.glBlendFuncSeparate(kGL_SRC_ALPHA, kGL_ONE_MINUS_SRC_ALPHA, kGL_ONE, kGL_ONE_MINUS_SRC_ALPHA);
  gl_.glDisable(kGL_CULL_FACE);
  gl_.glDisable(kGL_DEPTH_TEST);
  gl_.glDisable(kGL_STENCIL_TEST);
  gl_.glEnable(kGL_SCISSOR_TEST);
  gl_.glDisable(kGL_PRIMITIVE_RESTART);
  gl_.glPolygonMode(kGL_FRONT_AND_BACK, kGL_FILL);
  gl_.glViewport(0, 0, width, height);
  const float left = data->DisplayPos.x, right = data->DisplayPos.x + data->DisplaySize.x;
  float top = data->DisplayPos.y, bottom = data->DisplayPos.y + data->DisplaySize.y;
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
  if (gl_.glBindSampler) gl_.glBindSampler(0, 0);
  gl_.glBindVertexArray(vertexArray);
  gl_.glBindBuffer(kGL_ARRAY_BUFFER, vertexBuffer_);
  gl_.glBindBuffer(kGL_ELEMENT_ARRAY_BUFFER, elementBuffer_);
  gl_.glEnableVertexAttribArray(positionLocation_);
  gl_.glEnableVertexAttribArray(uvLocation_);
  gl_.glEnableVertexAttribArray(colourLocation_);
  const int stride = static_cast<int>(sizeof(ImDrawVert));
  gl_.glVertexAttribPointer(positionLocation_, 2, kGL_FLOAT, 0, stride,
                            reinterpret_cast<const void*>(offsetof(ImDrawVert, pos)));
  gl_.glVertexAttribPointer(uvLocation_, 2, kGL_FLOAT, 0, stride,
                            reinterpret_cast<const void*>(offsetof(ImDrawVert, uv)));
  gl_.glVertexAttribPointer(colourLocation_, 4, kGL_UNSIGNED_BYTE, 1, stride,
                            reinterpret_cast<const void*>(offsetof(ImDrawVert, col)));
}

void OverlayRenderer::RenderDrawData(const ImDrawData* data, bool flipUI) {
  if (!data || !program_) return;
  const int width = static_cast<int>(data->DisplaySize.x * data->FramebufferScale.x);
  const int height = static_cast<int>(data->DisplaySize.y * data->FramebufferScale.y);
  if (width <= 0 || height <= 0) return;

  // The game's state, put back exactly after the draw.
  const int activeTexture = Integer(gl_, kGL_ACTIVE_TEXTURE);
  gl_.glActiveTexture(kGL_TEXTURE0);
  const int program = Integer(gl_, kGL_CURRENT_PROGRAM);
  const int texture = Integer(gl_, kGL_TEXTURE_BINDING_2D);
  const int sampler = gl_.glBindSampler ? Integer(gl_, kGL_SAMPLER_BINDING) : 0;
  const int arrayBuffer = Integer(gl_, kGL_ARRAY_BUFFER_BINDING);
  const int vertexArray = Integer(gl_, kGL_VERTEX_ARRAY_BINDING);
  int polygonMode[2] = {};
  gl_.glGetIntegerv(kGL_POLYGON_MODE, polygonMode);
  int viewport[4] = {}, scissorBox[4] = {};
  gl_.glGetIntegerv(kGL_VIEWPORT, viewport);
  gl_.glGetIntegerv(kGL_SCISSOR_BOX, scissorBox);
  const int blendSrcRgb = Integer(gl_, kGL_BLEND_SRC_RGB), blendDstRgb = Integer(gl_, kGL_BLEND_DST_RGB);
  const int blendSrcAlpha = Integer(gl_, kGL_BLEND_SRC_ALPHA), blendDstAlpha = Integer(gl_, kGL_BLEND_DST_ALPHA);
  const int equationRgb = Integer(gl_, kGL_BLEND_EQUATION_RGB), equationAlpha = Integer(gl_, kGL_BLEND_EQUATION_ALPHA);
  const bool blend = gl_.glIsEnabled(kGL_BLEND) != 0, cull = gl_.glIsEnabled(kGL_CULL_FACE) != 0;
  const bool depth = gl_.glIsEnabled(kGL_DEPTH_TEST) != 0, stencil = gl_.glIsEnabled(kGL_STENCIL_TEST) != 0;
  const bool scissor = gl_.glIsEnabled(kGL_SCISSOR_TEST) != 0;
  const bool restart = gl_.glIsEnabled(kGL_PRIMITIVE_RESTART) != 0;

  unsigned ownVertexArray = 0;
  gl_.glGenVertexArrays(1, &ownVertexArray);
  SetupRenderState(data, width, height, ownVertexArray, flipUI);

  const ImVec2 offset = data->DisplayPos, scale = data->FramebufferScale;
  const unsigned indexType = sizeof(ImDrawIdx) == 2 ? kGL_UNSIGNED_SHORT : kGL_UNSIGNED_INT;
  for (int n = 0; n < data->CmdListsCount; ++n) {
    const ImDrawList* list = data->CmdLists[n];
    gl_.glBufferData(kGL_ARRAY_BUFFER, static_cast<intptr_t>(list->VtxBuffer.Size) * static_cast<intptr_t>(sizeof(ImDrawVert)),
                     list->VtxBuffer.Data, kGL_STREAM_DRAW);
    gl_.glBufferData(kGL_ELEMENT_ARRAY_BUFFER, static_cast<intptr_t>(list->IdxBuffer.Size) * static_cast<intptr_t>(sizeof(ImDrawIdx)),
                     list->IdxBuffer.Data, kGL_STREAM_DRAW);
    for (int c = 0; c < list->CmdBuffer.Size; ++c) {
      const ImDrawCmd& command = list->CmdBuffer[c];
      if (command.UserCallback) {
        if (command.UserCallback == ImDrawCallback_ResetRenderState)
          SetupRenderState(data, width, height, ownVertexArray, flipUI);
        else
          command.UserCallback(list, &command);
        continue;
      }
      const float x0 = (command.ClipRect.x - offset.x) * scale.x, y0 = (command.ClipRect.y - offset.y) * scale.y;
      const float x1 = (command.ClipRect.z - offset.x) * scale.x, y1 = (command.ClipRect.w - offset.y) * scale.y;
      if (x1 <= x0 || y1 <= y0) continue;
      // The scissor box follows the projection: from the bottom, or from the top when flipped.
      const int y = flipUI ? static_cast<int>(y0) : static_cast<int>(static_cast<float>(height) - y1);
      gl_.glScissor(static_cast<int>(x0), y, static_cast<int>(x1 - x0), static_cast<int>(y1 - y0));
      gl_.glBindTexture(kGL_TEXTURE_2D, static_cast<unsigned>(reinterpret_cast<intptr_t>(command.GetTexID())));
      gl_.glDrawElements(kGL_TRIANGLES, static_cast<int>(command.ElemCount), indexType,
                         reinterpret_cast<const void*>(static_cast<intptr_t>(command.IdxOffset * sizeof(ImDrawIdx))));
    }
  }
  gl_.glDeleteVertexArrays(1, &ownVertexArray);

  gl_.glUseProgram(static_cast<unsigned>(program));
  gl_.glBindTexture(kGL_TEXTURE_2D, static_cast<unsigned>(texture));
  if (gl_.glBindSampler) gl_.glBindSampler(0, static_cast<unsigned>(sampler));
  gl_.glActiveTexture(static_cast<unsigned>(activeTexture));
  gl_.glBindVertexArray(static_cast<unsigned>(vertexArray));
  gl_.glBindBuffer(kGL_ARRAY_BUFFER, static_cast<unsigned>(arrayBuffer));
  gl_.glBlendEquationSeparate(static_cast<unsigned>(equationRgb), static_cast<unsigned>(equationAlpha));
  gl_.glBlendFuncSeparate(static_cast<unsigned>(blendSrcRgb), static_cast<unsigned>(blendDstRgb),
                          static_cast<unsigned>(blendSrcAlpha), static_cast<unsigned>(blendDstAlpha));
  SetEnabled(gl_, kGL_BLEND, blend);
  SetEnabled(gl_, kGL_CULL_FACE, cull);
  SetEnabled(gl_, kGL_DEPTH_TEST, depth);
  SetEnabled(gl_, kGL_STENCIL_TEST, stencil);
  SetEnabled(gl_, kGL_SCISSOR_TEST, scissor);
  SetEnabled(gl_, kGL_PRIMITIVE_RESTART, restart);
  // A core context knows one polygon mode for both faces; a compatibility one may hold two.
  if (polygonMode[0] == polygonMode[1] || polygonMode[1] == 0) {
    gl_.glPolygonMode(kGL_FRONT_AND_BACK, static_cast<unsigned>(polygonMode[0]));
  } else {
    gl_.glPolygonMode(kGL_FRONT, static_cast<unsigned>(polygonMode[0]));
    gl_.glPolygonMode(kGL_BACK, static_cast<unsigned>(polygonMode[1]));
  }
  gl_.glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
  gl_.glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
}

}  // namespace sl
