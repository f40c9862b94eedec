/*
 * Swaps every GL entry point the Depth3D code calls for a recording fake while a FakeDepth3DGL is
 * alive, and puts the saved pointers back when it is destroyed. Each fake formats its call as text
 * such as glBindTexture(3553,5) and passes it to Record; most return zero. A few also model state:
 * object names from one shared counter, texture, framebuffer and renderbuffer bindings, a queue of
 * GL errors, shader compile and program link results, and uniform lookup in linked source. The
 * fakes reach the instance only through the file-level current pointer. Tests set fields such as
 * framebufferStatus, windowDepthBits or failCompileContaining before running the code, then
 * inspect calls or use Count.
 */
#include "fakes/fake_depth3d_gl.h"

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>

namespace sl::testing {
namespace {

// The constructor sets this and the destructor clears it. Current dereferences it with no check,
// so a fake called while no instance is alive dereferences null.
FakeDepth3DGL* current = nullptr;

// This base case ends the recursion. No trailing comma is written because the separator is added
// only when more arguments follow.
void Append(std::ostringstream&) {}
template <typename T, typename... Rest>
void Append(std::ostringstream& out, T value, Rest... rest) {
  // Strings are quoted, with null printed as "". Other pointers print as & or null, so addresses
  // never appear in the log. unsigned char prints as a number, not a character. For example,
  // Append(out, 2, names) writes 2,&.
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

// For example, Rec("glBindTexture", 0x0DE1u, 5u) records glBindTexture(3553,5).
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
// This matches each gl::fn pointer type, so Call has the entry's exact parameters and calling
// convention. A non-void result is value-initialized, which gives 0 or null.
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
  X(glEnableVertexAttribArray) X(glVertexAttribPointer) X(glIsTexture) X(glIsRenderbuffer) \
  X(glGetTextureParameteriv) X(glGetFramebufferAttachmentParameteriv) X(glGenSamplers) \
  X(glDeleteSamplers) X(glSamplerParameteri)

// Each name is a constexpr char array so it can be passed as Recorder's const char* template
// argument.
#define SL_FAKE_NAME(name) constexpr char k_##name[] = #name;
SL_FAKE_DEPTH3D_GL(SL_FAKE_NAME)
#undef SL_FAKE_NAME

template <typename F>
void* Address(F function) {
  // Converts a function pointer to the void* form that the dispatch table stores.
  return reinterpret_cast<void*>(function);
}

// SET(name) = [](...) { ... }; puts a fake with the entry's own signature into the dispatch.
template <typename Fn>
struct Setter {
  // operator= converts the lambda to Fn, so a lambda whose parameters differ from the entry's
  // signature fails to compile. Only captureless lambdas convert.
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
constexpr unsigned kInvalidOperation = 0x0502, kInvalidEnum = 0x0500;
constexpr unsigned kTexture2D = 0x0DE1, kCubeMap = 0x8513, kCubeFaceFirst = 0x8515, kCubeFaceLast = 0x851A;
constexpr unsigned kReadFramebufferBinding = 0x8CAA, kDrawFramebufferBinding = 0x8CA6;
constexpr unsigned kReadFramebuffer = 0x8CA8, kDrawFramebuffer = 0x8CA9, kFramebuffer = 0x8D40;

// The binding query of each bind target the fake knows.
const std::map<unsigned, unsigned>& BindingQueries() {
  // Maps each bindable texture target to the glGetIntegerv query that reports its binding.
  // glBindTexture rejects any target missing from this map.
  static const std::map<unsigned, unsigned> queries = {
      {kTexture2D, 0x8069},  {0x84F5, 0x84F6} /* rectangle */, {kCubeMap, 0x8514},
      {0x9100, 0x9104} /* 2D multisample */, {0x8C1A, 0x8C1D} /* 2D array */,
      {0x9102, 0x9105} /* 2D multisample array */, {0x9009, 0x900A} /* cube-map array */};
  return queries;
}

// Gives GL_TEXTURE_2D when the texture is unknown or its recorded target is 0.
unsigned OwnTarget(unsigned texture) {
  auto it = F().textures.find(texture);
  return it == F().textures.end() || it->second.target == 0 ? kTexture2D : it->second.target;
}

// The target a texture of `target` is bound to (a cube-map face belongs to its cube map).
unsigned BindTargetOf(unsigned target) {
  // For example, 0x8517 lies in 0x8515..0x851A and maps to 0x8513. Any other value passes through
  // unchanged.
  return target >= kCubeFaceFirst && target <= kCubeFaceLast ? kCubeMap : target;
}

}  // namespace

FakeDepth3DGL::FakeDepth3DGL() {
  current = this;
#define SL_FAKE_FILL(name)                                                  \
  saved_[gl::Entry::name] = gl::EntryPointer(gl::Entry::name);             \
  gl::EntryPointer(gl::Entry::name) = Address(&Recorder<gl::fn::name, k_##name>::Call);
  // Each previous pointer is saved in saved_ before the recorder replaces it, so the destructor
  // can restore all of them. The SET assignments below then overwrite some recorders with stateful
  // fakes.
  SL_FAKE_DEPTH3D_GL(SL_FAKE_FILL)
#undef SL_FAKE_FILL
  SET(glGenTextures) = [](int n, unsigned* names) {
    // Names come from the shared next counter, so textures, framebuffers and other objects never
    // share a number. Only n is recorded because names is output.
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
    // names is recorded as & because of how Append prints pointers.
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
    Rec("glBindTexture", target, texture);
    // An unknown target queues GL_INVALID_ENUM. A known texture whose own target maps to a
    // different bind target queues GL_INVALID_OPERATION. Both cases leave the bindings unchanged.
    // For example, a texture with target 0x8517 may bind to 0x8513 but not to 0x0DE1.
    if (!BindingQueries().count(target)) return F().errors.push_back(kInvalidEnum);
    // A name that was never given a target (one of the library's own) takes this one.
    if (texture != 0 && F().textures.count(texture) && BindTargetOf(OwnTarget(texture)) != target)
      return F().errors.push_back(kInvalidOperation);
    // boundTexture keeps the last bind on any target, and boundTextures keeps one binding per
    // target.
    F().boundTexture = texture;
    F().boundTextures[target] = texture;
  };
  SET(glGetTexLevelParameteriv) = [](unsigned target, int level, unsigned name, int* out) {
    Rec("glGetTexLevelParameteriv", target, level, name);
    const unsigned bindTarget = BindTargetOf(target);
    if (!BindingQueries().count(bindTarget) || (bindTarget == kCubeMap && target == kCubeMap))
      return F().errors.push_back(kInvalidEnum);  // a cube map is queried through one face
    // An unbound target reports 0 with no error.
    const unsigned texture = F().boundTextures[bindTarget];
    if (texture == 0) {
      *out = 0;
      return;
    }
    // operator[] inserts default info for a texture it does not know. 0x1000, 0x1001 and 0x1003
    // are width, height and internal format, and any other name returns depthType.
    const DepthObjectInfo& info = F().textures[texture];
    *out = name == 0x1000   ? info.width
           : name == 0x1001 ? info.height
           : name == 0x1003 ? info.internalFormat
           : name == 0x9106 ? info.samples  // GL_TEXTURE_SAMPLES
                            : info.depthType;
  };
  SET(glGetTextureParameteriv) = [](unsigned texture, unsigned name, int* out) {
    Rec("glGetTextureParameteriv", texture, name);
    // Any other name leaves *out unchanged.
    if (name == 0x1006) *out = static_cast<int>(OwnTarget(texture));  // GL_TEXTURE_TARGET
  };
  SET(glIsTexture) = [](unsigned texture) -> unsigned char {
    Rec("glIsTexture", texture);
    // Any nonzero name absent from deleted counts as a texture, even one that was never generated.
    return texture != 0 && !F().deleted.count(texture);
  };
  SET(glIsRenderbuffer) = [](unsigned renderbuffer) -> unsigned char {
    Rec("glIsRenderbuffer", renderbuffer);
    return renderbuffer != 0 && !F().deleted.count(renderbuffer);
  };
  SET(glGetError) = []() -> unsigned {
    Rec("glGetError");
    // errors works as a FIFO: the oldest error is returned and removed, and 0 is returned when the
    // queue is empty.
    if (F().errors.empty()) return 0;
    unsigned error = F().errors.front();
    F().errors.erase(F().errors.begin());
    return error;
  };
  SET(glBindFramebuffer) = [](unsigned target, unsigned framebuffer) {
    Rec("glBindFramebuffer", target, framebuffer);
    // GL_FRAMEBUFFER updates both the read and draw bindings.
    if (target == kReadFramebuffer || target == kFramebuffer) F().readFramebuffer = framebuffer;
    if (target == kDrawFramebuffer || target == kFramebuffer) F().drawFramebuffer = framebuffer;
  };
  // Framebuffer 0's depth and stencil as a window with windowDepthBits/windowStencilBits has them.
  SET(glGetFramebufferAttachmentParameteriv) = [](unsigned target, unsigned attachment, unsigned name, int* out) {
    Rec("glGetFramebufferAttachmentParameteriv", target, attachment, name);
    // Every target except the draw target reads the read binding, GL_FRAMEBUFFER included.
    const unsigned bound = target == kDrawFramebuffer ? F().drawFramebuffer : F().readFramebuffer;
    if (bound != 0) return;  // the game's framebuffers are not modelled here
    const int bits = attachment == 0x1801 ? F().windowDepthBits : attachment == 0x1802 ? F().windowStencilBits : 0;
    if (name == 0x8CD0) {  // GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE
      *out = bits > 0 ? 0x8218 /* GL_FRAMEBUFFER_DEFAULT */ : 0;
      return;
    }
    // A size or type query for an attachment with no bits queues GL_INVALID_OPERATION. For
    // example, windowStencilBits 0 with attachment 0x1802.
    if (bits == 0) return F().errors.push_back(kInvalidOperation);
    if (name == 0x8216 || name == 0x8217) *out = bits;  // depth / stencil size
    if (name == 0x8211) *out = 0x8C17;                  // GL_UNSIGNED_NORMALIZED
  };
  SET(glGenSamplers) = [](int n, unsigned* names) {
    // Samplers use the shared counter but are not tracked by any name set.
    for (int i = 0; i < n; ++i) names[i] = F().next++;
    Rec("glGenSamplers", n);
  };
  SET(glBindRenderbuffer) = [](unsigned target, unsigned renderbuffer) {
    // The target is ignored. Both the core and EXT binds set the same boundRenderbuffer.
    F().boundRenderbuffer = renderbuffer;
    Rec("glBindRenderbuffer", target, renderbuffer);
  };
  SET(glBindRenderbufferEXT) = [](unsigned target, unsigned renderbuffer) {
    F().boundRenderbuffer = renderbuffer;
    Rec("glBindRenderbufferEXT", target, renderbuffer);
  };
  auto renderbufferQuery = [](unsigned, unsigned name, int* out) {
    // Not recorded, and shared by the core and EXT queries. 0x8D42 gives width, 0x8D43 gives
    // height and anything else gives internal format. An unknown binding inserts default info.
    const DepthObjectInfo& info = F().renderbuffers[F().boundRenderbuffer];
    *out = name == 0x8D42 ? info.width : name == 0x8D43 ? info.height : info.internalFormat;
  };
  SET(glGetRenderbufferParameteriv) = renderbufferQuery;
  SET(glGetRenderbufferParameterivEXT) = renderbufferQuery;
  SET(glGetIntegerv) = [](unsigned name, int* out) {
    Rec("glGetIntegerv", name);
    *out = name == kRenderbufferBinding ? F().gameRenderbufferBinding : 0;
    if (name == kReadFramebufferBinding) *out = static_cast<int>(F().readFramebuffer);
    if (name == kDrawFramebufferBinding) *out = static_cast<int>(F().drawFramebuffer);
    for (const auto& [target, query] : BindingQueries())
      if (name == query) *out = static_cast<int>(F().boundTextures[target]);
  };
  SET(glCreateShader) = [](unsigned type) {
    Rec("glCreateShader", type);
    // Shader names use the shared counter and are not tracked as objects.
    return F().next++;
  };
  SET(glShaderSource) = [](unsigned shader, int count, const char* const* strings, const int*) {
    Rec("glShaderSource", shader, count);
    std::string text;
    // The length array is ignored, so each string must be null-terminated.
    for (int i = 0; i < count; ++i) text += strings[i];
    F().sources[shader] = text;
    const std::string& fail = F().failCompileContaining;
    // The compile result is fixed here: the shader fails when its text contains
    // failCompileContaining. An empty pattern lets every shader compile.
    F().compiled[shader] = fail.empty() || text.find(fail) == std::string::npos;
  };
  // Not recorded. Names other than the compile status give 0.
  SET(glGetShaderiv) = [](unsigned shader, unsigned name, int* out) {
    *out = name == kCompileStatus ? F().compiled[shader] : 0;
  };
  SET(glCreateProgram) = []() {
    Rec("glCreateProgram");
    // next is registered before it is incremented, so the value tracked is the value returned.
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
    // attached is a set, so exactly two distinct shaders are required. Attaching the same shader
    // twice leaves one.
    bool ok = F().attached[program].size() == 2;
    // Clearing first means a relink sees only the shaders attached now. Their sources are joined
    // in ascending shader-name order.
    F().programSources[program].clear();
    for (unsigned shader : F().attached[program]) {
      ok = ok && F().compiled[shader];
      F().programSources[program] += F().sources[shader];
    }
    F().linked[program] = ok;
  };
  SET(glGetProgramiv) = [](unsigned program, unsigned name, int* out) {
    if (name == kLinkStatus) *out = F().linked[program];
    // 12 is the length of "link failed" plus its terminator.
    if (name == kInfoLogLength) *out = 12;
  };
  SET(glGetProgramInfoLog) = [](unsigned, int size, int*, char* log) {
    std::strncpy(log, "link failed", static_cast<size_t>(size));
  };
  // -1, as a driver answers, for a name none of a linked program's shaders declares.
  SET(glGetUniformLocation) = [](unsigned program, const char* name) {
    Rec("glGetUniformLocation", program, name);
    // The name goes into the pattern unescaped. uniform float depth; matches depth, and uniform
    // sampler2D tex[2]; matches tex.
    const std::regex declared("uniform\\s+\\w+\\s+" + std::string(name) + "\\s*[;\\[]");
    if (!F().linked[program] || !std::regex_search(F().programSources[program], declared)) return -1;
    // Locations count up from 0 in lookup order. Each successful lookup, even of a repeated name,
    // adds an entry and so gets a new location.
    int location = static_cast<int>(F().uniforms.size());
    F().uniforms[static_cast<unsigned>(location)] = name;
    return location;
  };
  // Not recorded. It returns whatever context the test set.
  SET(wglGetCurrentContext) = []() { return F().context; };
#undef SET
}

FakeDepth3DGL::~FakeDepth3DGL() {
  // Puts back every pointer saved by the constructor, including those that SET replaced.
  for (const auto& [entry, pointer] : saved_) gl::EntryPointer(entry) = pointer;
  current = nullptr;
}

FakeDepth3DGL& FakeDepth3DGL::Current() { return *current; }

int FakeDepth3DGL::Count(const std::string& prefix) const {
  int n = 0;
  // A prefix matches every call that starts with it. "glBind" counts glBindTexture and
  // glBindFramebuffer, while "glBindTexture(" counts only the texture binds.
  for (const std::string& call : calls) n += call.compare(0, prefix.size(), prefix) == 0;
  return n;
}

}  // namespace sl::testing
