/*
 * Creates count spare GL buffers and programs in the current context, each filled with values
 * computed from its index. Changed later reads them back and reports any that something else has
 * overwritten. The constructor fills buffer n with Byte(n, i) and sets program n's u_matrix from
 * Matrix(n) and u_texture to unit 3. Changed recomputes the same values from the same indices and
 * compares, so both must walk the vectors in the order they were filled. UniformDifference is the
 * shared float comparison.
 */
#include "own_objects.h"

#include <cstdio>
#include <cstring>

#include "game_error.h"

namespace sl::testgame {
namespace {

constexpr GLsizeiptr kBufferBytes = 256;
constexpr GLint kSamplerUnit = 3;

constexpr char kVertexShader[] =
    "#version 150\nuniform mat4 u_matrix;\nin vec3 a_position;\n"
    "void main() { gl_Position = u_matrix * vec4(a_position, 1.0); }\n";
constexpr char kFragmentShader[] =
    "#version 150\nuniform sampler2D u_texture;\nout vec4 o_color;\n"
    "void main() { o_color = texture(u_texture, vec2(0.5)); }\n";

// The byte is n * 7 + i, truncated to 8 bits. Buffer 0 holds 0, 1, 2 and so on, and buffer 1
// starts at 7. Neighbouring buffers differ by 7 in every byte.
unsigned char Byte(size_t buffer, GLsizeiptr i) { return static_cast<unsigned char>(buffer * 7 + static_cast<size_t>(i)); }

// Element i of program p's matrix is p + 0.25 i, so program 2 element 4 is 3.0. Small multiples of
// 0.25 are exact in float, which lets the check use ==.
void Matrix(size_t program, float out[16]) {
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(program) + 0.25f * static_cast<float>(i);
}

// Throws GameError with kExitShader on a compile failure; the info log is not read.
GLuint Shader(const GLApi& gl, GLenum type, const char* source) {
  GLuint shader = gl.glCreateShader(type);
  gl.glShaderSource(shader, 1, &source, nullptr);
  gl.glCompileShader(shader);
  GLint ok = GL_FALSE;
  gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) throw GameError(kExitShader, "an own-object shader does not compile");
  return shader;
}

}  // namespace

// Reads at most 16 floats, so count must not exceed 16. Only the first mismatch is reported, e.g.
// "program 5 u_matrix[3] is 0, not 5.75". An empty string means every element matched.
std::string UniformDifference(const GLApi& gl, GLuint program, GLint location, const float* expected, int count,
                              const char* name) {
  GLfloat value[16] = {};
  gl.glGetUniformfv(program, location, value);
  for (int i = 0; i < count; ++i) {
    if (value[i] == expected[i]) continue;
    char text[160];
    std::snprintf(text, sizeof text, "program %u %s[%d] is %g, not %g", program, name, i, value[i], expected[i]);
    return text;
  }
  return std::string();
}

OwnObjects::OwnObjects(const GLApi& gl, int count) : gl_(gl) {
  std::vector<unsigned char> bytes(kBufferBytes);
  for (int n = 0; n < count; ++n) {
    GLuint buffer = 0;
    gl_.glGenBuffers(1, &buffer);
    // buffers_.size() is the index of the buffer being made, the same n that Changed passes to
    // Byte.
    for (GLsizeiptr i = 0; i < kBufferBytes; ++i) bytes[static_cast<size_t>(i)] = Byte(buffers_.size(), i);
    gl_.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl_.glBufferData(GL_ARRAY_BUFFER, kBufferBytes, bytes.data(), GL_STATIC_DRAW);
    buffers_.push_back(buffer);
  }
  gl_.glBindBuffer(GL_ARRAY_BUFFER, 0);
  for (int n = 0; n < count; ++n) {
    GLuint vs = Shader(gl_, GL_VERTEX_SHADER, kVertexShader), fs = Shader(gl_, GL_FRAGMENT_SHADER, kFragmentShader);
    GLuint program = gl_.glCreateProgram();
    gl_.glAttachShader(program, vs);
    gl_.glAttachShader(program, fs);
    gl_.glBindAttribLocation(program, 0, "a_position");
    gl_.glLinkProgram(program);
    GLint ok = GL_FALSE;
    gl_.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) throw GameError(kExitShader, "an own-object program does not link");
    // The shaders stay: a game's program and shader names fill the same number range.
    float matrix[16];
    // programs_.size() is this program's index, matching Matrix(n) in Changed.
    Matrix(programs_.size(), matrix);
    const GLint matrixLocation = gl_.glGetUniformLocation(program, "u_matrix");
    const GLint samplerLocation = gl_.glGetUniformLocation(program, "u_texture");
    // glUniform calls write to the bound program, so the program is bound first, and the binding
    // is cleared after the loop.
    gl_.glUseProgram(program);
    gl_.glUniformMatrix4fv(matrixLocation, 1, GL_FALSE, matrix);
    gl_.glUniform1i(samplerLocation, kSamplerUnit);
    programs_.push_back(program);
    matrixLocations_.push_back(matrixLocation);
    samplerLocations_.push_back(samplerLocation);
  }
  gl_.glUseProgram(0);
}

OwnObjects::~OwnObjects() {
  for (GLuint program : programs_) gl_.glDeleteProgram(program);
  if (!buffers_.empty()) gl_.glDeleteBuffers(static_cast<GLsizei>(buffers_.size()), buffers_.data());
}

std::vector<std::string> OwnObjects::Changed() const {
  std::vector<std::string> changed;
  std::vector<unsigned char> bytes(kBufferBytes);
  GLint previous = 0;
  // The game's GL_ARRAY_BUFFER binding is saved here and restored after the buffer loop, so a
  // check after each swap leaves the scene's state unchanged.
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &previous);
  for (size_t n = 0; n < buffers_.size(); ++n) {
    gl_.glBindBuffer(GL_ARRAY_BUFFER, buffers_[n]);
    GLint size = 0;
    gl_.glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // The size is checked before reading, so a buffer re-specified smaller is reported without
    // reading past its end. The message carries the size found.
    bool same = size == kBufferBytes;
    if (same) {
      gl_.glGetBufferSubData(GL_ARRAY_BUFFER, 0, kBufferBytes, bytes.data());
      for (GLsizeiptr i = 0; same && i < kBufferBytes; ++i) same = bytes[static_cast<size_t>(i)] == Byte(n, i);
    }
    if (!same) changed.push_back("buffer " + std::to_string(buffers_[n]) + " (" + std::to_string(size) + " bytes)");
  }
  gl_.glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous));
  for (size_t n = 0; n < programs_.size(); ++n) {
    float matrix[16];
    Matrix(n, matrix);
    std::string difference = UniformDifference(gl_, programs_[n], matrixLocations_[n], matrix, 16, "u_matrix");
    GLint sampler = -1;
    gl_.glGetUniformiv(programs_[n], samplerLocations_[n], &sampler);
    // The sampler is compared only when the matrix matched, so each program adds at most one line.
    if (difference.empty() && sampler != kSamplerUnit)
      difference = "program " + std::to_string(programs_[n]) + " u_texture is " + std::to_string(sampler);
    if (!difference.empty()) changed.push_back(difference);
  }
  return changed;
}

}  // namespace sl::testgame
