// The test scene: a clear colour and flat-coloured quads at known places and depths, drawn
// with GLSL shaders, optionally with a fixed-function quad, a scissor box and an FBO.
#pragma once

#include "gl_api.h"
#include "options.h"

namespace sl::testgame {

struct Quad;

class Scene {
 public:
  // Compiles the shaders and makes the buffers (and the FBO); throws GameError.
  Scene(const GLApi& gl, const Options& options);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Draws one frame into the back buffer.
  void Draw();
  // Prints the stereo uniforms the library gave the scene's program ("-" when undeclared).
  void PrintStereoUniforms(int frame) const;

 private:
  void BuildProgram();
  void BuildGeometry();
  void BuildFramebuffer();
  void BuildDepth3DFramebuffer();
  void AttachDepth();
  void DrawShaderQuads();
  void DrawFixedFunctionQuad();

  const GLApi& gl_;
  Options options_;
  float projection_[16] = {};
  GLuint program_ = 0;
  GLint mvpLocation_ = -1;
  GLint colorLocation_ = -1;
  GLuint vertexBuffer_ = 0;
  GLuint indexBuffer_ = 0;
  GLuint vertexArray_ = 0;
  GLuint framebuffer_ = 0;
  GLuint colorRenderbuffer_ = 0;
  GLuint depthRenderbuffer_ = 0;
  GLuint depthTexture_ = 0;
  const Quad* quads_ = nullptr;
  int quadCount_ = 0;
};

}  // namespace sl::testgame
