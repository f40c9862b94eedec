#pragma once
// A fake of the OpenGL functions the Depth3D code calls, patched into the dispatch over
// whatever was there (put back at destruction): every function records "name(args)" into one
// call list; texture, framebuffer, renderbuffer queries and the shader/program functions
// answer from the fields below (a small model of compile and link). The names of textures,
// framebuffers, programs, vertex arrays and buffers made and deleted are kept in ledgers, so
// a cleanup check compares names.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "depth3d/depth_sources.h"
#include "fakes/fake_gl_objects.h"
#include "gl_dispatch.h"

namespace sl::testing {

class FakeDepth3DGL {
 public:
  FakeDepth3DGL();   // patches the dispatch
  ~FakeDepth3DGL();  // puts the previous entries back
  FakeDepth3DGL(const FakeDepth3DGL&) = delete;
  FakeDepth3DGL& operator=(const FakeDepth3DGL&) = delete;

  static FakeDepth3DGL& Current();
  void Record(std::string call) { calls.push_back(std::move(call)); }
  // Number of recorded calls that start with `prefix`.
  int Count(const std::string& prefix) const;

  std::vector<std::string> calls;
  // What glGetTexLevelParameteriv / glGetRenderbufferParameteriv report for a bound name. A
  // texture's `target` (0: GL_TEXTURE_2D) is its own: binding it to another target, or querying
  // a level through a target it is not bound to, is GL_INVALID_OPERATION, as a driver says.
  std::map<unsigned, DepthObjectInfo> textures, renderbuffers;
  std::set<unsigned> deleted;      // glIsTexture / glIsRenderbuffer answer false for these
  // The window's depth and stencil bits (glGetFramebufferAttachmentParameteriv on framebuffer 0).
  int windowDepthBits = 24, windowStencilBits = 8;
  // Errors raised and not yet taken by glGetError, oldest first.
  std::vector<unsigned> errors;
  // Texture bound per bind target of the active unit (the fake has one unit for this), and the
  // framebuffers bound for reading and drawing.
  std::map<unsigned, unsigned> boundTextures;
  unsigned readFramebuffer = 0, drawFramebuffer = 0;
  int gameRenderbufferBinding = 0;  // glGetIntegerv(GL_RENDERBUFFER_BINDING)
  // A shader whose source holds this text does not compile (empty: all compile).
  std::string failCompileContaining;
  void* context = reinterpret_cast<void*>(0xC0);  // wglGetCurrentContext
  unsigned framebufferStatus = 0x8CD5;             // glCheckFramebufferStatus: GL_FRAMEBUFFER_COMPLETE
  NameLedger textureNames, framebufferNames, programNames, vertexArrayNames, bufferNames;

  // Model state (read by the functions).
  unsigned boundTexture = 0, boundRenderbuffer = 0, next = 1;
  std::map<unsigned, bool> compiled;                  // shader -> status
  std::map<unsigned, std::set<unsigned>> attached;    // program -> shaders
  std::map<unsigned, bool> linked;                    // program -> status
  std::map<unsigned, std::string> uniforms;           // location -> name
  std::map<unsigned, std::string> sources;            // shader -> its source
  std::map<unsigned, std::string> programSources;     // program -> its shaders' sources at link

 private:
  std::map<gl::Entry, void*> saved_;
};

}  // namespace sl::testing
