#include "fakes/fake_depth3d_gl.h"

#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>

namespace sl::testing {
namespace {

FakeDepth3DGL* current = nullptr;

void Append(std::ostringstream&) {}
template <typename T, typename... Rest>
void Append(std::ostringstream& out, T value, Rest... rest) {
  if constexpr (std::is_same_v<T, const char*>)
    out << '"' << (value ? value : "") << '"';
  else if constexpr (std::is_pointer_v<T>)
    out << (value ? "&" : "null");
  else if constexpr (std::is_same_v<T, unsigned char>)
    out << static_cast<int>(value);
  else
    out << value;
  if constexpr (sizeof...(rest) > 0) out << ',';
  Append(out, rest...);
}

template <typename... A>
void Rec(const char* name, A... args) {
  std::ostringstream out;
  out << name << '(';
  Append(out, args...);
  out << ')';
  FakeDepth3DGL::Current().Record(out.str());
}

// The default fake of each function: records, returns a zero value.
template <typename F, const char* Name>
struct Recorder;
template <typename R, typename... A, const char* Name>
struct Recorder<R(SL_APIENTRY*)(A...), Name> {
  static R SL_APIENTRY Call(A... args) {
    Rec(Name, args...);
    if constexpr (!std::is_void_v<R>) return R{};
  }
};

// Every function the Depth3D code calls.
#define SL_FAKE_DEPTH3D_GL(X) \
  X(glGetError) X(glGetIntegerv) X(glEnable) X(glDisable) X(glFrontFace) X(glPolygonMode) \
  X(glViewport) X(glDrawArrays) X(glReadBuffer) X(glDrawBuffer) X(glGenTextures) \
  X(glDeleteTextures) X(glBindTexture) X(glTexParameteri) X(glTexParameterfv) X(glTexImage2D) \
  X(glGetTexLevelParameteriv) X(glColorMask) X(glIsEnabled) X(wglGetCurrentContext) \
  X(glActiveTexture) X(glBindFramebuffer) X(glFramebufferTexture2D) X(glFramebufferTexture) \
  X(glFramebufferRenderbuffer) X(glShaderSource) X(glCompileShader) X(glAttachShader) \
  X(glDetachShader) X(glDeleteShader) X(glCreateProgram) X(glBindAttribLocation) \
  X(glLinkProgram) X(glDeleteProgram) X(glUseProgram) X(glGetUniformLocation) \
  X(glBindVertexArray) X(glBindBuffer) X(glBindSampler) X(glCreateShader) X(glGetShaderiv) \
  X(glGetProgramiv) X(glGetProgramInfoLog) X(glUniform1i) X(glUniform1f) X(glUniform4f) \
  X(glGenFramebuffers) X(glDeleteFramebuffers) X(glCheckFramebufferStatus) X(glBlitFramebuffer) \
  X(glTexStorage2D) X(glBindRenderbuffer) X(glGetRenderbufferParameteriv) \
  X(glBindRenderbufferEXT) X(glGetRenderbufferParameterivEXT) X(glGenVertexArrays) \
  X(glDeleteVertexArrays) X(glGenBuffers) X(glDeleteBuffers) X(glBufferData) \
  X(glEnableVertexAttribArray) X(glVertexAttribPointer)

#define SL_FAKE_NAME(name) constexpr char k_##name[] = #name;
SL_FAKE_DEPTH3D_GL(SL_FAKE_NAME)
#undef SL_FAKE_NAME

template <typename F>
void* Address(F function) {
  return reinterpret_cast<void*>(function);
}

// SET(name) = [](...) { ... }; puts a fake with the entry's own signature into the dispatch.
template <typename Fn>
struct Setter {
  gl::Entry entry;
  template <typename F>
  void operator=(F function) {
    Fn typed = function;
    gl::EntryPointer(entry) = Address(typed);
  }
};
#define SET(name) Setter<gl::fn::name>{gl::Entry::name}

FakeDepth3DGL& F() { return FakeDepth3DGL::Current(); }

constexpr unsigned kCompileStatus = 0x8B81, kLinkStatus = 0x8B82, kInfoLogLength = 0x8B84;
constexpr unsigned kRenderbufferBinding = 0x8CA7;

}  // namespace

FakeDepth3DGL::FakeDepth3DGL() {
  current = this;
#define SL_FAKE_FILL(name)                                                  \
  saved_[gl::Entry::name] = gl::EntryPointer(gl::Entry::name);             \
  gl::EntryPointer(gl::Entry::name) = Address(&Recorder<gl::fn::name, k_##name>::Call);
  SL_FAKE_DEPTH3D_GL(SL_FAKE_FILL)
#undef SL_FAKE_FILL
  SET(glGenTextures) = [](int n, unsigned* names) {
    for (int i = 0; i < n; ++i) F().textureNames.Made(names[i] = F().next++);
    Rec("glGenTextures", n);
  };
  SET(glGenFramebuffers) = [](int n, unsigned* names) {
    for (int i = 0; i < n; ++i) F().framebufferNames.Made(names[i] = F().next++);
    Rec("glGenFramebuffers", n);
  };
  SET(glGenVertexArrays) = [](int n, unsigned* names) {
    for (int i = 0; i < n; ++i) F().vertexArrayNames.Made(names[i] = F().next++);
    Rec("glGenVertexArrays", n);
  };
  SET(glGenBuffers) = [](int n, unsigned* names) {
    for (int i = 0; i < n; ++i) F().bufferNames.Made(names[i] = F().next++);
    Rec("glGenBuffers", n);
  };
  SET(glDeleteTextures) = [](int n, const unsigned* names) {
    for (int i = 0; i < n; ++i) F().textureNames.Deleted(names[i]);
    Rec("glDeleteTextures", n, names);
  };
  SET(glDeleteFramebuffers) = [](int n, const unsigned* names) {
    for (int i = 0; i < n; ++i) F().framebufferNames.Deleted(names[i]);
    Rec("glDeleteFramebuffers", n, names);
  };
  SET(glDeleteVertexArrays) = [](int n, const unsigned* names) {
    for (int i = 0; i < n; ++i) F().vertexArrayNames.Deleted(names[i]);
    Rec("glDeleteVertexArrays", n, names);
  };
  SET(glDeleteBuffers) = [](int n, const unsigned* names) {
    for (int i = 0; i < n; ++i) F().bufferNames.Deleted(names[i]);
    Rec("glDeleteBuffers", n, names);
  };
  SET(glDeleteProgram) = [](unsigned program) {
    F().programNames.Deleted(program);
    Rec("glDeleteProgram", program);
  };
  SET(glCheckFramebufferStatus) = [](unsigned target) {
    Rec("glCheckFramebufferStatus", target);
    return F().framebufferStatus;
  };
  SET(glBindTexture) = [](unsigned target, unsigned texture) {
    F().boundTexture = texture;
    Rec("glBindTexture", target, texture);
  };
  SET(glGetTexLevelParameteriv) = [](unsigned target, int level, unsigned name, int* out) {
    Rec("glGetTexLevelParameteriv", target, level, name);
    const DepthObjectInfo& info = F().textures[F().boundTexture];
    *out = name == 0x1000 ? info.width : name == 0x1001 ? info.height : name == 0x1003 ? info.internalFormat
                                                                                        : info.depthType;
  };
  SET(glBindRenderbuffer) = [](unsigned target, unsigned renderbuffer) {
    F().boundRenderbuffer = renderbuffer;
    Rec("glBindRenderbuffer", target, renderbuffer);
  };
  SET(glBindRenderbufferEXT) = [](unsigned target, unsigned renderbuffer) {
    F().boundRenderbuffer = renderbuffer;
    Rec("glBindRenderbufferEXT", target, renderbuffer);
  };
  auto renderbufferQuery = [](unsigned, unsigned name, int* out) {
    const DepthObjectInfo& info = F().renderbuffers[F().boundRenderbuffer];
    *out = name == 0x8D42 ? info.width : name == 0x8D43 ? info.height : info.internalFormat;
  };
  SET(glGetRenderbufferParameteriv) = renderbufferQuery;
  SET(glGetRenderbufferParameterivEXT) = renderbufferQuery;
  SET(glGetIntegerv) = [](unsigned name, int* out) {
    Rec("glGetIntegerv", name);
    *out = name == kRenderbufferBinding ? F().gameRenderbufferBinding : 0;
  };
  SET(glCreateShader) = [](unsigned type) {
    Rec("glCreateShader", type);
    return F().next++;
  };
  SET(glShaderSource) = [](unsigned shader, int count, const char* const* strings, const int*) {
    Rec("glShaderSource", shader, count);
    std::string text;
    for (int i = 0; i < count; ++i) text += strings[i];
    const std::string& fail = F().failCompileContaining;
    F().compiled[shader] = fail.empty() || text.find(fail) == std::string::npos;
  };
  SET(glGetShaderiv) = [](unsigned shader, unsigned name, int* out) {
    *out = name == kCompileStatus ? F().compiled[shader] : 0;
  };
  SET(glCreateProgram) = []() {
    Rec("glCreateProgram");
    F().programNames.Made(F().next);
    return F().next++;
  };
  SET(glAttachShader) = [](unsigned program, unsigned shader) {
    Rec("glAttachShader", program, shader);
    F().attached[program].insert(shader);
  };
  SET(glDetachShader) = [](unsigned program, unsigned shader) {
    Rec("glDetachShader", program, shader);
    F().attached[program].erase(shader);
  };
  // Links with two attached shaders that compiled.
  SET(glLinkProgram) = [](unsigned program) {
    Rec("glLinkProgram", program);
    bool ok = F().attached[program].size() == 2;
    for (unsigned shader : F().attached[program]) ok = ok && F().compiled[shader];
    F().linked[program] = ok;
  };
  SET(glGetProgramiv) = [](unsigned program, unsigned name, int* out) {
    if (name == kLinkStatus) *out = F().linked[program];
    if (name == kInfoLogLength) *out = 12;
  };
  SET(glGetProgramInfoLog) = [](unsigned, int size, int*, char* log) {
    std::strncpy(log, "link failed", static_cast<size_t>(size));
  };
  SET(glGetUniformLocation) = [](unsigned program, const char* name) {
    Rec("glGetUniformLocation", program, name);
    int location = static_cast<int>(F().uniforms.size());
    F().uniforms[static_cast<unsigned>(location)] = name;
    return location;
  };
  SET(wglGetCurrentContext) = []() { return F().context; };
#undef SET
}

FakeDepth3DGL::~FakeDepth3DGL() {
  for (const auto& [entry, pointer] : saved_) gl::EntryPointer(entry) = pointer;
  current = nullptr;
}

FakeDepth3DGL& FakeDepth3DGL::Current() { return *current; }

int FakeDepth3DGL::Count(const std::string& prefix) const {
  int n = 0;
  for (const std::string& call : calls) n += call.compare(0, prefix.size(), prefix) == 0;
  return n;
}

}  // namespace sl::testing
