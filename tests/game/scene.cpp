/*
 * Builds and draws the test scene: flat-coloured quads in eye space, put once into a vertex buffer
 * and an index buffer, then drawn each frame by a small GLSL program under a 60-degree perspective
 * projection, with extras chosen by Options. The constructor picks the quad set and computes the
 * projection. It then either builds its own program and buffers or borrows those of a sharing
 * scene, and last makes the optional framebuffers. Draw clears, draws the shader quads and the
 * optional fixed-function quad, and blits any off-screen framebuffer to the default one. Resize
 * recomputes the projection and remakes the objects that depend on the size, and the destructor
 * frees only what the scene did not borrow.
 */
#include "scene.h"

#include "own_objects.h"

#include <cmath>
#include <iterator>
#include <cstdio>
#include <string>
#include <vector>

#include "game_error.h"

namespace sl::testgame {

namespace {

// Later stages rewrite these texts after the #version line and after the statement that
// writes gl_Position, so both stay plain, one per line.
constexpr char kLegacyVertexShader[] =
    "#version 120\n"
    "attribute vec3 a_position;\n"
    "uniform mat4 u_mvp;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = u_mvp * vec4(a_position, 1.0);\n"
    "}\n";
// The GLSL 1.20 pair used by compatibility contexts and always by BuildArbProgram; a fragment's
// colour comes only from u_color, which is set per quad.
constexpr char kLegacyFragmentShader[] =
    "#version 120\n"
    "uniform vec4 u_color;\n"
    "void main()\n"
    "{\n"
    "    gl_FragColor = u_color;\n"
    "}\n";
// The core-profile twin, with in/out declarations because a 330 core shader has no attribute
// qualifier and no gl_FragColor.
constexpr char kCoreVertexShader[] =
    "#version 330 core\n"
    "in vec3 a_position;\n"
    "uniform mat4 u_mvp;\n"
    "void main()\n"
    "{\n"
    "    gl_Position = u_mvp * vec4(a_position, 1.0);\n"
    "}\n";
constexpr char kCoreFragmentShader[] =
    "#version 330 core\n"
    "uniform vec4 u_color;\n"
    "out vec4 frag_color;\n"
    "void main()\n"
    "{\n"
    "    frag_color = u_color;\n"
    "}\n";

// The same vertex shader as real games often write it. Packed: "gl_Position=" without spaces
// in an if/else, in several strings (the first two split a line). IfElse: spaced writes in a
// single-statement if/else, where inserting after the first ";" would break the else.
// Both branches place the vertex alike, so the picture is the plain shader's.
constexpr const char* kPackedVertexBody[] = {
    "void main()\n{\n    vec4 p=u_mvp*vec4(a_pos", "ition, 1.0);\n",
    "    if (p.w>0.0) gl_Position=p; else gl_Position=vec4(p.xyz, p.w);\n}\n"};
// One string; StyledVertexShader appends it after the header for every style but Packed.
constexpr char kIfElseVertexBody[] =
    "void main()\n{\n    vec4 p = u_mvp * vec4(a_position, 1.0);\n"
    "    if (p.w > 0.0) gl_Position = p; else gl_Position = vec4(p.xyz, p.w);\n}\n";
// --linear-depth: the distance along the view axis, written as linear depth between the near
// plane (1) and the far plane (1000) of the Depth3D scene.
constexpr char kLinearDepthVertexShader[] =
    "#version 330 core\n"
    "in vec3 a_position;\n"
    "uniform mat4 u_mvp;\n"
    "out float v_distance;\n"
    "void main()\n"
    "{\n"
    "    v_distance = -a_position.z;\n"
    "    gl_Position = u_mvp * vec4(a_position, 1.0);\n"
    "}\n";
// The depth maps distance 1 to 0 and distance 1000 to 1; the red Depth3D quad at z = -2 writes (2
// - 1) / 999, about 0.001.
constexpr char kLinearDepthFragmentShader[] =
    "#version 330 core\n"
    "uniform vec4 u_color;\n"
    "in float v_distance;\n"
    "out vec4 frag_color;\n"
    "void main()\n"
    "{\n"
    "    frag_color = u_color;\n"
    "    gl_FragDepth = (v_distance - 1.0) / (1000.0 - 1.0);\n"
    "}\n";

// Bound to a_position with glBindAttribLocation before each link, so every program and vertex
// array uses this slot without querying it.
constexpr GLuint kPositionAttribute = 0;



// Drawn in this order; the depth test, not the order, decides what is in front.
constexpr Quad kQuads[] = {
    {0.2f, -0.4f, 1.6f, 1.0f, -4.0f, {0.8f, 0.2f, 0.2f, 1.0f}},    // near, red (glDrawElements)
    {-1.5f, -1.5f, 1.5f, 0.5f, -6.0f, {0.2f, 0.8f, 0.2f, 1.0f}},   // middle, green
    {-2.5f, 0.0f, -0.5f, 1.5f, -5.0f, {0.2f, 0.4f, 1.0f, 1.0f}},   // blue, over the green
    {-4.0f, -2.0f, 1.0f, 3.0f, -10.0f, {1.0f, 0.8f, 0.2f, 1.0f}},  // far, yellow
};
// The quad drawn with glDrawElements. BuildGeometry's six indices start at kIndexedQuad * 4, and
// DrawShaderQuads gives this quad the near program.
constexpr int kIndexedQuad = 0;
// --depth3d: a near quad on the left and a far one on the right, apart even when Depth3D moves
// them, in front of the clear colour (which stays at the far plane).
constexpr Quad kDepth3DQuads[] = {
    {-1.2f, -0.4f, -0.4f, 0.4f, -2.0f, {0.8f, 0.2f, 0.2f, 1.0f}},  // near, red
    {1.5f, -1.5f, 4.0f, 1.5f, -8.0f, {1.0f, 0.8f, 0.2f, 1.0f}},    // far, yellow
};
// Depth3D expects a far plane well beyond the scene (as games have): 1 - depth is then near/z.
constexpr float kDepth3DFar = 1000.0f;
// This quad is in no buffer: DrawFixedFunctionQuad sends its corners in immediate mode.
constexpr Quad kFixedFunctionQuad = {-3.0f, -2.0f, -1.6f, -1.0f, -5.0f, {0.8f, 0.2f, 0.8f, 1.0f}};
constexpr float kClearColor[4] = {0.2f, 0.2f, 0.4f, 1.0f};
// Draw uses this colour when the scene borrows another scene's objects, so the two windows'
// pictures differ.
constexpr float kSecondClearColor[4] = {0.4f, 0.4f, 0.2f, 1.0f};  // the second window's

// Column-major perspective projection, as glFrustum builds it.
void Perspective(float fovyDegrees, float aspect, float zNear, float zFar, float* m) {
  // f is the cotangent of half the field of view: for 60 degrees the half angle is 30 degrees, tan
  // is 0.577, and f is about 1.732.
  float f = 1.0f / std::tan(fovyDegrees * 3.14159265358979f / 360.0f);
  for (int i = 0; i < 16; ++i) m[i] = 0.0f;
  m[0] = f / aspect;
  m[5] = f;
  // For near 1 and far 50 this gives -51/49, about -1.041, and the line below gives -100/49;
  // together they map z = -1 to depth -1 and z = -50 to +1.
  m[10] = (zFar + zNear) / (zNear - zFar);
  // Copies -z into w, which gives the perspective divide.
  m[11] = -1.0f;
  m[14] = 2.0f * zFar * zNear / (zNear - zFar);
}

// The header of the context's vertex shader (everything before main) and the styled body.
std::vector<std::string> StyledVertexShader(bool core, VertexStyle style) {
  // The header matches the plain shader of the context, so the styled and plain programs differ
  // only in main.
  std::vector<std::string> strings = {core ? "#version 330 core\nin vec3 a_position;\nuniform mat4 u_mvp;\n"
                                           : "#version 120\nattribute vec3 a_position;\nuniform mat4 u_mvp;\n"};
  // Packed adds its three strings as they are, for four strings in all; every other style gets the
  // one if/else body.
  if (style == VertexStyle::kPacked)
    strings.insert(strings.end(), std::begin(kPackedVertexBody), std::end(kPackedVertexBody));
  else
    strings.push_back(kIfElseVertexBody);
  return strings;
}

GLuint CompileStrings(const GLApi& gl, GLenum type, const std::vector<std::string>& strings, const char* what) {
  std::vector<const char*> pointers;
  // The pointers point into the caller's strings, which outlive glShaderSource; that call copies
  // the text.
  for (const std::string& s : strings) pointers.push_back(s.c_str());
  GLuint shader = gl.glCreateShader(type);
  // Null lengths: each string is read up to its terminating zero.
  gl.glShaderSource(shader, static_cast<GLsizei>(pointers.size()), pointers.data(), nullptr);
  gl.glCompileShader(shader);
  GLint ok = GL_FALSE;
  gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  // The failed shader is deleted before the throw. The log holds at most 2047 characters plus the
  // terminator.
  if (!ok) {
    char log[2048] = {};
    gl.glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    gl.glDeleteShader(shader);
    throw GameError(kExitShader, std::string(what) + " shader does not compile: " + log);
  }
  return shader;
}

GLuint Compile(const GLApi& gl, GLenum type, const char* source, const char* what) {
  return CompileStrings(gl, type, {source}, what);
}

}  // namespace

Scene::Scene(const GLApi& gl, const Options& options, const Scene* share)
    : gl_(gl), options_(options), shared_(share != nullptr) {
  // Every mode but kNone, kNoDepth included, uses the two-quad set and the far plane at 1000.
  const bool depth3d = options.depth3d != DepthSource::kNone;
  if (depth3d)
    quads_.assign(std::begin(kDepth3DQuads), std::end(kDepth3DQuads));
  else
    quads_.assign(std::begin(kQuads), std::end(kQuads));
  // The edge quads are appended before quadCount_ is taken, so they are drawn and checked like the
  // others.
  if (options.edgeQuads) PlaceEdgeQuads();
  quadCount_ = static_cast<int>(quads_.size());
  // The aspect ratio is width / height, so height must not be zero.
  Perspective(60.0f, static_cast<float>(options.width) / options.height, 1.0f, depth3d ? kDepth3DFar : 50.0f,
              projection_);
  // Programs and buffers are shared objects and are borrowed as they are. This scene's quadCount_
  // still sets how many quads Draw takes from the borrowed vertex buffer.
  if (share) {
    program_ = share->program_;
    mvpLocation_ = share->mvpLocation_;
    colorLocation_ = share->colorLocation_;
    vertexBuffer_ = share->vertexBuffer_;
    indexBuffer_ = share->indexBuffer_;
    // Vertex array objects are never shared between contexts.
    if (options_.context == ContextKind::kCore) {
      // A new VAO in this context records the borrowed buffers. The element buffer binding is
      // stored in the VAO directly, and the array buffer only through glVertexAttribPointer.
      gl_.glGenVertexArrays(1, &vertexArray_);
      gl_.glBindVertexArray(vertexArray_);
      gl_.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
      gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
      gl_.glVertexAttribPointer(kPositionAttribute, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
      gl_.glEnableVertexAttribArray(kPositionAttribute);
      // The VAO is unbound first, so the array-buffer unbind after it leaves the recorded
      // attribute intact.
      gl_.glBindVertexArray(0);
      gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
  } else {
    if (options_.arbShaderObjects) BuildArbProgram(); else BuildProgram();
    BuildGeometry();
  }
  // The off-screen framebuffer depends only on the window size, so a sharing scene makes one too.
  if (options_.fbo) BuildFramebuffer();
  if (OwnDepth3DFramebuffer()) BuildDepth3DFramebuffer();
  // With programOnce the program is bound once here and DrawShaderQuads leaves it bound; a scene
  // that is not shared unbinds it in its destructor.
  if (options_.programOnce) UseProgram(program_);
  // The projection goes on the fixed-function stack once, and DrawFixedFunctionQuad then skips
  // loading it again.
  if (options_.projectionOnce) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection_);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
}

// Per-context objects (framebuffers, textures, renderbuffers, the VAO) go first, because even a
// sharing scene owns them.
Scene::~Scene() {
  if (copyFramebuffer_) gl_.glDeleteFramebuffers(1, &copyFramebuffer_);
  if (copyTexture_) glDeleteTextures(1, &copyTexture_);
  if (framebuffer_) gl_.glDeleteFramebuffers(1, &framebuffer_);
  if (colorRenderbuffer_) gl_.glDeleteRenderbuffers(1, &colorRenderbuffer_);
  if (depthRenderbuffer_) gl_.glDeleteRenderbuffers(1, &depthRenderbuffer_);
  if (depthTexture_) glDeleteTextures(1, &depthTexture_);
  if (vertexArray_) gl_.glDeleteVertexArrays(1, &vertexArray_);
  // A sharing scene stops here and leaves the borrowed buffers and program to their owner.
  if (shared_) return;
  if (indexBuffer_) gl_.glDeleteBuffers(1, &indexBuffer_);
  if (vertexBuffer_) gl_.glDeleteBuffers(1, &vertexBuffer_);
  // Unbinding the kept program first means its deletion is not put off while it is in use.
  if (options_.programOnce) UseProgram(0);
  if (nearProgram_) gl_.glDeleteProgram(nearProgram_);
  // A program made through ARB shader objects is freed with the matching ARB call.
  if (program_ && options_.arbShaderObjects) gl_.glDeleteObjectARB(program_);
  else if (program_) gl_.glDeleteProgram(program_);
}

// The entry point must match the one that built program_; 0 unbinds any program.
void Scene::UseProgram(GLuint program) const {
  if (options_.arbShaderObjects)
    gl_.glUseProgramObjectARB(program);
  else
    gl_.glUseProgram(program);
}

void Scene::Resize(int width, int height) {
  options_.width = width;
  options_.height = height;
  // The same far plane as the constructor, so the depth values stay comparable after a resize.
  Perspective(60.0f, static_cast<float>(width) / height, 1.0f,
              options_.depth3d != DepthSource::kNone ? kDepth3DFar : 50.0f, projection_);
  if (OwnDepth3DFramebuffer()) {
    // As engines do on a resolution change: the framebuffer and its images are made anew at the
    // new size, under new names (made before the old ones go, so none is reused).
    const GLuint old[] = {framebuffer_, colorRenderbuffer_, depthRenderbuffer_, depthTexture_};
    // Zeroing the members first makes BuildDepth3DFramebuffer generate new names instead of
    // reusing these.
    framebuffer_ = colorRenderbuffer_ = depthRenderbuffer_ = depthTexture_ = 0;
    BuildDepth3DFramebuffer();
    if (old[0]) gl_.glDeleteFramebuffers(1, &old[0]);
    if (old[1]) gl_.glDeleteRenderbuffers(1, &old[1]);
    if (old[2]) gl_.glDeleteRenderbuffers(1, &old[2]);
    if (old[3]) glDeleteTextures(1, &old[3]);
    std::printf("depth framebuffer made anew: framebuffer %u, depth %s %u\n", framebuffer_,
                depthTexture_ ? "texture" : "renderbuffer", depthTexture_ ? depthTexture_ : depthRenderbuffer_);
    // Flushed so the line is out at once even when stdout is a pipe and fully buffered.
    std::fflush(stdout);
  }
  // A shared scene's vertex buffer belongs to the other scene, so it is not rewritten here.
  // PlaceEdgeQuads cuts back to the base set before adding the pair, so the quad count does not
  // change.
  if (options_.edgeQuads && !shared_) {
    PlaceEdgeQuads();
    const std::vector<float> vertices = Vertices();
    gl_.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    // glBufferData replaces the whole store with the edge quads moved for the new width.
    gl_.glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(float), vertices.data(), GL_STATIC_DRAW);
    gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
  }
  // The copy texture still has the old size; it is dropped, and CopyFrame's next call makes it
  // again at the new size.
  if (copyTexture_) {
    gl_.glDeleteFramebuffers(1, &copyFramebuffer_);
    glDeleteTextures(1, &copyTexture_);
    copyFramebuffer_ = copyTexture_ = 0;
  }
}

bool Scene::OwnDepth3DFramebuffer() const {
  // kNone and kNoDepth draw to the default framebuffer; only these three modes own an off-screen
  // target.
  return options_.depth3d == DepthSource::kTexture || options_.depth3d == DepthSource::kRenderbuffer ||
         options_.depth3d == DepthSource::kMultisampled;
}

void Scene::CopyFrame(int count) {
  // A count of zero or less neither copies nor creates the copy texture.
  if (count <= 0) return;
  // The target is created on first use at the current window size.
  if (!copyTexture_) {
    glGenTextures(1, &copyTexture_);
    glBindTexture(GL_TEXTURE_2D, copyTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, options_.width, options_.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_.glGenFramebuffers(1, &copyFramebuffer_);
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, copyFramebuffer_);
    gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copyTexture_, 0);
  }
  // Read framebuffer 0 reads its current read buffer, which is the back buffer by default in a
  // double-buffered window.
  gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFramebuffer_);
  // Each blit repeats the same copy, so the texture ends holding one copy of the frame whatever
  // the count.
  for (int i = 0; i < count; ++i)
    gl_.glBlitFramebuffer(0, 0, options_.width, options_.height, 0, 0, options_.width, options_.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Binding GL_FRAMEBUFFER resets both the read and the draw target to the default framebuffer.
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// The same program through the ARB shader objects, as games written for OpenGL 1.5 make it.
void Scene::BuildArbProgram() {
  // This path always compiles the GLSL 1.20 pair, whatever the context kind.
  auto compile = [&](GLenum type, const char* source, const char* what) {
    GLhandleARB shader = gl_.glCreateShaderObjectARB(type);
    gl_.glShaderSourceARB(shader, 1, &source, nullptr);
    gl_.glCompileShaderARB(shader);
    GLint ok = GL_FALSE;
    gl_.glGetObjectParameterivARB(shader, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    if (!ok) {
      char log[2048] = {};
      gl_.glGetInfoLogARB(shader, sizeof log, nullptr, log);
      throw GameError(kExitShader, std::string(what) + " shader object does not compile: " + log);
    }
    return shader;
  };
  GLhandleARB vs = compile(GL_VERTEX_SHADER_ARB, kLegacyVertexShader, "vertex");
  GLhandleARB fs = compile(GL_FRAGMENT_SHADER_ARB, kLegacyFragmentShader, "fragment");
  GLhandleARB program = gl_.glCreateProgramObjectARB();
  gl_.glAttachObjectARB(program, vs);
  gl_.glAttachObjectARB(program, fs);
  // The attribute location must be bound before linking to take effect.
  gl_.glBindAttribLocationARB(program, kPositionAttribute, "a_position");
  gl_.glLinkProgramARB(program);
  gl_.glDeleteObjectARB(vs);  // flagged: they go with the program
  gl_.glDeleteObjectARB(fs);
  GLint ok = GL_FALSE;
  gl_.glGetObjectParameterivARB(program, GL_OBJECT_LINK_STATUS_ARB, &ok);
  if (!ok) {
    char log[2048] = {};
    gl_.glGetInfoLogARB(program, sizeof log, nullptr, log);
    throw GameError(kExitShader, std::string("program object does not link: ") + log);
  }
  // The handle is stored as a GLuint; UseProgram, DrawShaderQuads and the destructor choose the
  // ARB calls by the same option.
  program_ = static_cast<GLuint>(program);
  mvpLocation_ = gl_.glGetUniformLocationARB(program, "u_mvp");
  colorLocation_ = gl_.glGetUniformLocationARB(program, "u_color");
  // Both uniforms must be active, because the uniform calls made with location -1 are silently
  // ignored.
  if (mvpLocation_ < 0 || colorLocation_ < 0) throw GameError(kExitShader, "uniform u_mvp or u_color not found");
}

void Scene::BuildProgram() {
  bool core = options_.context == ContextKind::kCore;
  const char* vertex = core ? kCoreVertexShader : kLegacyVertexShader;
  const char* fragment = core ? kCoreFragmentShader : kLegacyFragmentShader;
  // linearDepth overrides both the context's texts and the vertex style, and its shaders are 330
  // core in any context.
  if (options_.linearDepth) {
    vertex = kLinearDepthVertexShader;
    fragment = kLinearDepthFragmentShader;
  }
  GLuint vs = options_.vertexStyle == VertexStyle::kPlain || options_.linearDepth
                  ? Compile(gl_, GL_VERTEX_SHADER, vertex, "vertex")
                  : CompileStrings(gl_, GL_VERTEX_SHADER, StyledVertexShader(core, options_.vertexStyle), "vertex");
  GLuint fs = Compile(gl_, GL_FRAGMENT_SHADER, fragment, "fragment");
  // LinkProgram deletes vs and fs itself.
  program_ = LinkProgram(vs, fs, mvpLocation_, colorLocation_);
  if (options_.nearProgram) {
    // The same code with a comment line more: other texts, other CRCs.
    const std::string mark = "// near quad\n";
    // The appended line comes after main's closing brace, so the code compiles unchanged. Each
    // (text + mark) is a temporary std::string that lives to the end of the statement, so c_str
    // stays valid through both Compile calls.
    nearProgram_ = LinkProgram(Compile(gl_, GL_VERTEX_SHADER, (vertex + mark).c_str(), "near vertex"),
                               Compile(gl_, GL_FRAGMENT_SHADER, (fragment + mark).c_str(), "near fragment"),
                               nearMvpLocation_, nearColorLocation_);
  }
}

GLuint Scene::LinkProgram(GLuint vs, GLuint fs, GLint& mvpLocation, GLint& colorLocation) {
  GLuint program = gl_.glCreateProgram();
  gl_.glAttachShader(program, vs);
  gl_.glAttachShader(program, fs);
  gl_.glBindAttribLocation(program, kPositionAttribute, "a_position");
  gl_.glLinkProgram(program);
  // The shaders are detached and deleted once linking is done; the linked program keeps its
  // executable.
  gl_.glDetachShader(program, vs);
  gl_.glDetachShader(program, fs);
  gl_.glDeleteShader(vs);
  gl_.glDeleteShader(fs);
  GLint ok = GL_FALSE;
  gl_.glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {};
    gl_.glGetProgramInfoLog(program, sizeof log, nullptr, log);
    throw GameError(kExitShader, std::string("program does not link: ") + log);
  }
  // The locations are returned through the reference arguments, so the same code fills both the
  // main and the near locations.
  mvpLocation = gl_.glGetUniformLocation(program, "u_mvp");
  colorLocation = gl_.glGetUniformLocation(program, "u_color");
  if (mvpLocation < 0 || colorLocation < 0) throw GameError(kExitShader, "uniform u_mvp or u_color not found");
  return program;
}

std::vector<float> Scene::Vertices() const {
  // Four corners per quad, counter-clockwise from (x0, y0), 12 floats per quad. Quad i therefore
  // starts at vertex i * 4, the first index glDrawArrays uses.
  std::vector<float> vertices;
  for (const Quad& q : quads_) {
    const float corners[4][3] = {{q.x0, q.y0, q.z}, {q.x1, q.y0, q.z}, {q.x1, q.y1, q.z}, {q.x0, q.y1, q.z}};
    for (const auto& c : corners) vertices.insert(vertices.end(), c, c + 3);
  }
  return vertices;
}

// --edge-quads: a thin far quad a few pixels inside each side of the picture (green on the
// left, blue on the right, 12 pixels wide, 4 from the edge), where Depth3D moves content in
// from beyond the edge.
void Scene::PlaceEdgeQuads() {
  constexpr float kZ = -50.0f;
  // The half height of the view at distance 50 for a 60-degree field of view: 50 * tan 30 degrees,
  // about 28.87.
  const float halfHeight = -kZ * std::tan(30.0f * 3.14159265358979f / 180.0f);
  const float halfWidth = halfHeight * static_cast<float>(options_.width) / static_cast<float>(options_.height);
  // At 800x600: halfWidth is 28.87 * 800 / 600, about 38.49, and one pixel is 76.98 / 800, about
  // 0.096. at(4) is then about -38.11.
  const float unit = 2.0f * halfWidth / static_cast<float>(options_.width);  // one pixel
  auto at = [&](float pixels) { return -halfWidth + pixels * unit; };
  const float w = static_cast<float>(options_.width);
  // Above the Depth3D scene's quads, so nothing near moves over them.
  const float y0 = 0.55f * halfHeight, y1 = 0.9f * halfHeight;
  const Quad left = {at(4.0f), y0, at(16.0f), y1, kZ, {0.2f, 0.8f, 0.2f, 1.0f}};
  const Quad right = {at(w - 16.0f), y0, at(w - 4.0f), y1, kZ, {0.2f, 0.4f, 1.0f, 1.0f}};
  // Cutting back to the base set first means that a call on resize replaces the previous pair
  // instead of adding more quads.
  const size_t base = options_.depth3d != DepthSource::kNone ? std::size(kDepth3DQuads) : std::size(kQuads);
  quads_.resize(base);
  quads_.push_back(left);
  quads_.push_back(right);
}

void Scene::BuildGeometry() {
  const std::vector<float> vertices = Vertices();
  // The indexed quad's four vertices as the two triangles (0,1,2) and (0,2,3), the same area the
  // fan covers for the other quads.
  const GLushort base = kIndexedQuad * 4;
  const GLushort indices[6] = {base, GLushort(base + 1), GLushort(base + 2),
                               base, GLushort(base + 2), GLushort(base + 3)};

  // Core profiles draw only with a vertex array object; legacy contexts set the arrays per frame.
  if (options_.context == ContextKind::kCore) {
    gl_.glGenVertexArrays(1, &vertexArray_);
    gl_.glBindVertexArray(vertexArray_);
  }
  gl_.glGenBuffers(1, &vertexBuffer_);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  gl_.glBufferData(GL_ARRAY_BUFFER, vertices.size() * sizeof(float), vertices.data(), GL_STATIC_DRAW);
  gl_.glGenBuffers(1, &indexBuffer_);
  // Bound while the VAO is bound, so the VAO records this element buffer.
  gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
  gl_.glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
  if (vertexArray_) {
    // Stride 0 means tightly packed three-float positions, read from offset 0 of the bound array
    // buffer.
    gl_.glVertexAttribPointer(kPositionAttribute, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl_.glEnableVertexAttribArray(kPositionAttribute);
    // The VAO is unbound before the element buffer below; otherwise that unbind would clear the
    // VAO's index binding.
    gl_.glBindVertexArray(0);
  }
  gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
  gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

void Scene::BuildFramebuffer() {
  gl_.glGenRenderbuffers(1, &colorRenderbuffer_);
  gl_.glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
  // Colour and depth-stencil both take the window size; a mismatched size would leave the
  // framebuffer incomplete.
  gl_.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, options_.width, options_.height);
  gl_.glGenRenderbuffers(1, &depthRenderbuffer_);
  gl_.glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer_);
  gl_.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, options_.width, options_.height);
  gl_.glBindRenderbuffer(GL_RENDERBUFFER, 0);
  gl_.glGenFramebuffers(1, &framebuffer_);
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl_.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer_);
  gl_.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer_);
  GLenum status = gl_.glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // It is unbound before any throw, so the default framebuffer is current either way.
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    throw GameError(kExitFramebuffer, "framebuffer incomplete, status " + std::to_string(status));
  }
}

void Scene::BuildDepth3DFramebuffer() {
  const bool multisampled = options_.depth3d == DepthSource::kMultisampled;
  // Colour and depth use the same sample count, which a complete framebuffer requires.
  constexpr GLsizei kSamples = 4;
  gl_.glGenRenderbuffers(1, &colorRenderbuffer_);
  gl_.glBindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer_);
  if (multisampled)
    gl_.glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_RGBA8, options_.width, options_.height);
  else
    gl_.glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, options_.width, options_.height);
  // kRenderbuffer and kMultisampled store depth in a renderbuffer; only kTexture uses a depth
  // texture.
  if (options_.depth3d == DepthSource::kRenderbuffer || multisampled) {
    gl_.glGenRenderbuffers(1, &depthRenderbuffer_);
    gl_.glBindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer_);
    // The unsized packed format, as some engines ask for it: the driver reports it as asked.
    const GLenum format = options_.depthStencil ? GL_DEPTH_STENCIL : GL_DEPTH_COMPONENT24;
    if (multisampled)
      gl_.glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, options_.depthStencil ? GL_DEPTH24_STENCIL8 : format,
                                           options_.width, options_.height);
    else
      gl_.glRenderbufferStorage(GL_RENDERBUFFER, format, options_.width, options_.height);
  } else {
    glGenTextures(1, &depthTexture_);
    glBindTexture(GL_TEXTURE_2D, depthTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The format and type match the internal format: packed 24/8 with stencil, 32-bit unsigned
    // integers without it.
    if (options_.depthStencil)
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, options_.width, options_.height, 0, GL_DEPTH_STENCIL,
                   GL_UNSIGNED_INT_24_8, nullptr);
    else
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, options_.width, options_.height, 0, GL_DEPTH_COMPONENT,
                   GL_UNSIGNED_INT, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  gl_.glBindRenderbuffer(GL_RENDERBUFFER, 0);
  gl_.glGenFramebuffers(1, &framebuffer_);
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl_.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer_);
  AttachDepth();
  GLenum status = gl_.glCheckFramebufferStatus(GL_FRAMEBUFFER);
  gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    throw GameError(kExitFramebuffer, "depth3d framebuffer incomplete, status " + std::to_string(status));
  }
}

// With the framebuffer bound. Many games attach their depth anew each frame.
void Scene::AttachDepth() {
  // The depth-stencil point goes with the formats that include stencil above.
  const GLenum point = options_.depthStencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  // depthTexture_ is non-zero only in kTexture mode.
  if (depthTexture_)
    gl_.glFramebufferTexture2D(GL_FRAMEBUFFER, point, GL_TEXTURE_2D, depthTexture_, 0);
  else
    gl_.glFramebufferRenderbuffer(GL_FRAMEBUFFER, point, GL_RENDERBUFFER, depthRenderbuffer_);
}

void Scene::PrintStereoUniforms(int frame) const {
  std::string line = "uniforms " + std::to_string(frame) + ":";
  const struct {
    const char* name;
    int count;
  } uniforms[] = {{"g_eye", 1}, {"g_eye_separation", 1}, {"g_convergence", 1}, {"g_screeninfo", 4},
                  {"g_custom_params", 4}};
  for (const auto& u : uniforms) {
    line += std::string(" ") + u.name + "=";
    // Looked up by name in program_, not nearProgram_, on each call; -1 means the program does not
    // use the uniform.
    GLint location = gl_.glGetUniformLocation(program_, u.name);
    if (location < 0) {
      line += "-";
      continue;
    }
    GLfloat v[4] = {};
    // v holds the widest entry and count limits what is printed, so frame 3 with g_eye at 1 and
    // nothing else gives "uniforms 3: g_eye=1 g_eye_separation=- ...".
    gl_.glGetUniformfv(program_, location, v);
    for (int i = 0; i < u.count; ++i) {
      char number[32];
      std::snprintf(number, sizeof number, i ? ",%g" : "%g", v[i]);
      line += number;
    }
  }
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::vector<std::string> Scene::ChangedOwnState() const {
  std::vector<std::string> changed;
  std::vector<float> expected;
  // The same corners that Vertices produced for the upload, up to quadCount_.
  for (int i = 0; i < quadCount_; ++i) {
    const Quad& q = quads_[i];
    const float corners[4][3] = {{q.x0, q.y0, q.z}, {q.x1, q.y0, q.z}, {q.x1, q.y1, q.z}, {q.x0, q.y1, q.z}};
    for (const auto& c : corners) expected.insert(expected.end(), c, c + 3);
  }
  GLint previous = 0, size = 0;
  // The caller's array-buffer binding is saved and restored, so the check changes no state.
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previous);
  gl_.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
  gl_.glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
  std::vector<float> vertices(expected.size());
  // The buffer is read back only when its size matches. Otherwise vertices stays all zeros and,
  // since every quad's z is non-zero, compares unequal.
  if (size == static_cast<GLint>(expected.size() * sizeof(float)))
    gl_.glGetBufferSubData(GL_ARRAY_BUFFER, 0, size, vertices.data());
  gl_.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous));
  if (vertices != expected) changed.push_back("the scene's vertex buffer " + std::to_string(vertexBuffer_));
  // Draw leaves u_mvp equal to projection_ and u_color equal to the last quad's colour in
  // program_; an empty string means the values match.
  for (const std::string& difference :
       {UniformDifference(gl_, program_, mvpLocation_, projection_, 16, "u_mvp"),
        UniformDifference(gl_, program_, colorLocation_, quads_[quadCount_ - 1].color, 4, "u_color")}) {
    if (!difference.empty()) changed.push_back(difference);
  }
  return changed;
}

void Scene::Draw() {
  if (framebuffer_) gl_.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  // Unless attachOnce is set, the depth is attached again each frame, as AttachDepth's callers in
  // games do.
  if (framebuffer_ && OwnDepth3DFramebuffer() && !options_.attachOnce) AttachDepth();
  glViewport(0, 0, options_.width, options_.height);
  // The scissor test also limits glClear, so it is switched off first to clear the whole frame.
  glDisable(GL_SCISSOR_TEST);
  const float* clear = shared_ ? kSecondClearColor : kClearColor;
  glClearColor(clear[0], clear[1], clear[2], clear[3]);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Without a depth buffer the quads (which do not overlap) are drawn as they come.
  if (options_.depth3d != DepthSource::kNoDepth) glEnable(GL_DEPTH_TEST);
  // GL_LESS: a fragment replaces the stored depth only when it is strictly nearer.
  glDepthFunc(GL_LESS);

  // The box is set after the clear, so only the quads are cut: the centre quarter of the frame.
  if (options_.scissor) {
    glEnable(GL_SCISSOR_TEST);
    // At 800x600 the box starts at (200, 150) and is 400x300.
    glScissor(options_.width / 4, options_.height / 4, options_.width / 2, options_.height / 2);
  }
  DrawShaderQuads();
  if (options_.fixedFunction) DrawFixedFunctionQuad();
  // Both tests are switched off again so that later drawing and clears are not cut or
  // depth-tested.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_DEPTH_TEST);

  if (framebuffer_) {
    gl_.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl_.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Only colour is copied, at the same size, to the default framebuffer; blitting from the
    // multisampled target resolves its samples.
    gl_.glBlitFramebuffer(0, 0, options_.width, options_.height, 0, 0, options_.width, options_.height,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
}

void Scene::DrawShaderQuads() {
  if (!options_.programOnce) UseProgram(program_);
  // The projection alone is u_mvp: the quads are already in eye space, so there is no model or
  // view matrix.
  if (options_.arbShaderObjects)
    gl_.glUniformMatrix4fvARB(mvpLocation_, 1, GL_FALSE, projection_);
  else
    gl_.glUniformMatrix4fv(mvpLocation_, 1, GL_FALSE, projection_);
  // A VAO holds all the vertex setup; without one, the arrays are set up here and undone after the
  // loop.
  if (vertexArray_) {
    gl_.glBindVertexArray(vertexArray_);
  } else {
    gl_.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    gl_.glVertexAttribPointer(kPositionAttribute, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl_.glEnableVertexAttribArray(kPositionAttribute);
  }
  for (int i = 0; i < quadCount_; ++i) {
    const bool nearQuad = nearProgram_ && i == kIndexedQuad;
    // With a near program, quad 0 switches to it and quad 1 switches back to program_, and later
    // quads keep program_. u_mvp is set again because each program keeps its own uniforms.
    if (nearProgram_ && i <= kIndexedQuad + 1) {  // the near program for its quad, then back
      UseProgram(nearQuad ? nearProgram_ : program_);
      gl_.glUniformMatrix4fv(nearQuad ? nearMvpLocation_ : mvpLocation_, 1, GL_FALSE, projection_);
    }
    // The ARB path never has a near program, because only BuildProgram makes one.
    if (options_.arbShaderObjects)
      gl_.glUniform4fvARB(colorLocation_, 1, quads_[i].color);
    else
      gl_.glUniform4fv(nearQuad ? nearColorLocation_ : colorLocation_, 1, quads_[i].color);
    if (i == kIndexedQuad) {
      // The indices come from the bound element buffer, at offset 0.
      glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    } else {
      // Quad i fans over vertices i*4 to i*4+3; quad 2, for example, uses vertices 8 to 11.
      glDrawArrays(GL_TRIANGLE_FAN, i * 4, 4);
    }
  }
  if (vertexArray_) {
    gl_.glBindVertexArray(0);
  } else {
    gl_.glDisableVertexAttribArray(kPositionAttribute);
    gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl_.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
  }
  // Without programOnce no program stays bound after the shader quads.
  if (!options_.programOnce) UseProgram(0);
}

// Immediate mode with the projection on the fixed-function matrix stack.
void Scene::DrawFixedFunctionQuad() {
  const Quad& q = kFixedFunctionQuad;
  if (!options_.projectionOnce) {
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection_);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
  }
  glColor4fv(q.color);
  // GL_QUADS in immediate mode needs a compatibility context.
  glBegin(GL_QUADS);
  glVertex3f(q.x0, q.y0, q.z);
  glVertex3f(q.x1, q.y0, q.z);
  glVertex3f(q.x1, q.y1, q.z);
  glVertex3f(q.x0, q.y1, q.z);
  glEnd();
}

}  // namespace sl::testgame
