// The test scene: a clear colour and flat-coloured quads at known places and depths, drawn
// with GLSL shaders, optionally with a fixed-function quad, a scissor box and an FBO.
#pragma once

#include <string>
#include <vector>

#include "gl_api.h"
#include "options.h"

namespace sl::testgame {

struct Quad;

class Scene {
 public:
  // Compiles the shaders and makes the buffers (and the FBO); throws GameError. With `share`
  // (a scene of a context that shares objects with the current one) the program and buffers
  // are that scene's, and the picture gets a clear colour of its own.
  Scene(const GLApi& gl, const Options& options, const Scene* share = nullptr);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Draws one frame into the back buffer.
  void Draw();
  // Prints the stereo uniforms the library gave the scene's program ("-" when undeclared).
  void PrintStereoUniforms(int frame) const;
  // The window's client area is now width x height: viewport and projection follow.
  void Resize(int width, int height);
  // --own-objects: what of the scene no longer holds what Draw left there (its vertex buffer,
  // u_mvp and the last u_color of its program); empty when all is intact.
  std::vector<std::string> ChangedOwnState() const;

 private:
  void BuildProgram();
  GLuint LinkProgram(GLuint vs, GLuint fs, GLint& mvpLocation, GLint& colorLocation);
  void BuildArbProgram();
  void UseProgram(GLuint program) const;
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
  GLuint nearProgram_ = 0;  // --near-program
  GLint nearMvpLocation_ = -1;
  GLint nearColorLocation_ = -1;
  GLuint vertexBuffer_ = 0;
  GLuint indexBuffer_ = 0;
  GLuint vertexArray_ = 0;
  GLuint framebuffer_ = 0;
  GLuint colorRenderbuffer_ = 0;
  GLuint depthRenderbuffer_ = 0;
  bool shared_ = false;  // program and buffers belong to another scene
  GLuint depthTexture_ = 0;
  const Quad* quads_ = nullptr;
  int quadCount_ = 0;
};

}  // namespace sl::testgame
