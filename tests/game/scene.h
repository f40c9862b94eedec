// The test scene: a clear colour and flat-coloured quads at known places and depths, drawn
// with GLSL shaders, optionally with a fixed-function quad, a scissor box and an FBO.
#pragma once

#include <string>
#include <vector>

#include "gl_api.h"
#include "options.h"

namespace sl::testgame {

// A quad in eye space (the camera looks down -z). Colour channels are multiples of 0.2,
// which are exact in 8 bits (51/255), so the expected pixels need no rounding rule.
struct Quad {
  float x0, y0, x1, y1, z;
  float color[4];
};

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
  // The window's client area is now width x height: viewport and projection follow (and a
  // Depth3D framebuffer is made anew, under new names).
  void Resize(int width, int height);
  // `count` full-screen copies of the back buffer into a texture of the window's size.
  void CopyFrame(int count);
  // --own-objects: what of the scene no longer holds what Draw left there (its vertex buffer,
  // u_mvp and the last u_color of its program); empty when all is intact.
  std::vector<std::string> ChangedOwnState() const;

 private:
  void BuildProgram();
  GLuint LinkProgram(GLuint vs, GLuint fs, GLint& mvpLocation, GLint& colorLocation);
  void BuildArbProgram();
  void UseProgram(GLuint program) const;
  void BuildGeometry();
  std::vector<float> Vertices() const;
  void PlaceEdgeQuads();
  void BuildFramebuffer();
  void BuildDepth3DFramebuffer();
  void AttachDepth();
  bool OwnDepth3DFramebuffer() const;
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
  GLuint copyTexture_ = 0;  // --copies
  GLuint copyFramebuffer_ = 0;
  std::vector<Quad> quads_;
  int quadCount_ = 0;
};

}  // namespace sl::testgame
