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

#define SL_FAKE_NAME(name, result, params) constexpr char k_##name[] = #name;
SL_DEPTH3D_GL_ALL(SL_FAKE_NAME)
#undef SL_FAKE_NAME

FakeDepth3DGL& F() { return FakeDepth3DGL::Current(); }

constexpr unsigned kCompileStatus = 0x8B81, kLinkStatus = 0x8B82, kInfoLogLength = 0x8B84;
constexpr unsigned kRenderbufferBinding = 0x8CA7;
constexpr unsigned kFramebufferComplete = 0x8CD5;

}  // namespace

FakeDepth3DGL::FakeDepth3DGL() {
  current = this;
#define SL_FAKE_FILL(name, result, params) table_.name = &Recorder<decltype(table_.name), k_##name>::Call;
  SL_DEPTH3D_GL_ALL(SL_FAKE_FILL)
#undef SL_FAKE_FILL
  table_.glGenTextures = [](int n, unsigned* names) {
    for (int i = 0; i < n; ++i) names[i] = F().next++;
    Rec("glGenTextures", n);
  };
  table_.glGenFramebuffers = [](int n, unsigned* names) {
    for (int i = 0; i < n; ++i) names[i] = F().next++;
    Rec("glGenFramebuffers", n);
  };
  table_.glGenVertexArrays = [](int n, unsigned* names) {
    for (int i = 0; i < n; ++i) names[i] = F().next++;
    Rec("glGenVertexArrays", n);
  };
  table_.glGenBuffers = [](int n, unsigned* names) {
    for (int i = 0; i < n; ++i) names[i] = F().next++;
    Rec("glGenBuffers", n);
  };
  table_.glCheckFramebufferStatus = [](unsigned target) {
    Rec("glCheckFramebufferStatus", target);
    return kFramebufferComplete;
  };
  table_.glBindTexture = [](unsigned target, unsigned texture) {
    F().boundTexture = texture;
    Rec("glBindTexture", target, texture);
  };
  table_.glGetTexLevelParameteriv = [](unsigned target, int level, unsigned name, int* out) {
    Rec("glGetTexLevelParameteriv", target, level, name);
    const DepthObjectInfo& info = F().textures[F().boundTexture];
    *out = name == 0x1000 ? info.width : name == 0x1001 ? info.height : name == 0x1003 ? info.internalFormat
                                                                                        : info.depthType;
  };
  table_.glBindRenderbuffer = [](unsigned target, unsigned renderbuffer) {
    F().boundRenderbuffer = renderbuffer;
    Rec("glBindRenderbuffer", target, renderbuffer);
  };
  table_.glBindRenderbufferEXT = [](unsigned target, unsigned renderbuffer) {
    F().boundRenderbuffer = renderbuffer;
    Rec("glBindRenderbufferEXT", target, renderbuffer);
  };
  auto renderbufferQuery = [](unsigned, unsigned name, int* out) {
    const DepthObjectInfo& info = F().renderbuffers[F().boundRenderbuffer];
    *out = name == 0x8D42 ? info.width : name == 0x8D43 ? info.height : info.internalFormat;
  };
  table_.glGetRenderbufferParameteriv = renderbufferQuery;
  table_.glGetRenderbufferParameterivEXT = renderbufferQuery;
  table_.glGetIntegerv = [](unsigned name, int* out) {
    Rec("glGetIntegerv", name);
    *out = name == kRenderbufferBinding ? F().gameRenderbufferBinding : 0;
  };
  table_.glCreateShader = [](unsigned type) {
    Rec("glCreateShader", type);
    return F().next++;
  };
  table_.glShaderSource = [](unsigned shader, int count, const char* const* strings, const int*) {
    Rec("glShaderSource", shader, count);
    std::string text;
    for (int i = 0; i < count; ++i) text += strings[i];
    const std::string& fail = F().failCompileContaining;
    F().compiled[shader] = fail.empty() || text.find(fail) == std::string::npos;
  };
  table_.glGetShaderiv = [](unsigned shader, unsigned name, int* out) {
    *out = name == kCompileStatus ? F().compiled[shader] : 0;
  };
  table_.glCreateProgram = []() {
    Rec("glCreateProgram");
    return F().next++;
  };
  table_.glAttachShader = [](unsigned program, unsigned shader) {
    Rec("glAttachShader", program, shader);
    F().attached[program].insert(shader);
  };
  table_.glDetachShader = [](unsigned program, unsigned shader) {
    Rec("glDetachShader", program, shader);
    F().attached[program].erase(shader);
  };
  // Links with two attached shaders that compiled.
  table_.glLinkProgram = [](unsigned program) {
    Rec("glLinkProgram", program);
    bool ok = F().attached[program].size() == 2;
    for (unsigned shader : F().attached[program]) ok = ok && F().compiled[shader];
    F().linked[program] = ok;
  };
  table_.glGetProgramiv = [](unsigned program, unsigned name, int* out) {
    if (name == kLinkStatus) *out = F().linked[program];
    if (name == kInfoLogLength) *out = 12;
  };
  table_.glGetProgramInfoLog = [](unsigned, int size, int*, char* log) {
    std::strncpy(log, "link failed", static_cast<size_t>(size));
  };
  table_.glGetUniformLocation = [](unsigned program, const char* name) {
    Rec("glGetUniformLocation", program, name);
    int location = static_cast<int>(F().uniforms.size());
    F().uniforms[static_cast<unsigned>(location)] = name;
    return location;
  };
  table_.wglGetCurrentContext = []() { return F().context; };
  SetDepth3DFunctionsForTesting(&table_);
}

FakeDepth3DGL::~FakeDepth3DGL() {
  SetDepth3DFunctionsForTesting(nullptr);
  current = nullptr;
}

FakeDepth3DGL& FakeDepth3DGL::Current() { return *current; }

int FakeDepth3DGL::Count(const std::string& prefix) const {
  int n = 0;
  for (const std::string& call : calls) n += call.compare(0, prefix.size(), prefix) == 0;
  return n;
}

}  // namespace sl::testing
