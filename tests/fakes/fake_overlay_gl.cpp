/*
 * Fakes the overlay's GL function table for tests. The constructor fills `table` with file-local
 * functions that read and write the instance's `state` through one global pointer to the most
 * recently constructed FakeOverlayGL, so those functions may run only while that instance exists.
 * Binds check names against per-kind live sets and against the game's names, and they log
 * refusals. Writes into game objects, texture uploads that would read past tightly packed pixels,
 * and selected calls each go into their own list for the test to inspect. SetBusyGameState loads
 * non-default state owned by the game, and SwitchContext swaps the whole per-context model.
 */
#include "fakes/fake_overlay_gl.h"

#include "fakes/fake_system_gl.h"

namespace sl::testing {
namespace {

FakeOverlayGL* g_current = nullptr;
// Both accessors dereference g_current without a check.
FakeOverlayGL& F() { return *g_current; }
FakeGLState& St() { return g_current->state; }

constexpr unsigned kACTIVE_TEXTURE = 0x84E0, kTEXTURE_BINDING_2D = 0x8069, kSAMPLER_BINDING = 0x8919,
                   kCURRENT_PROGRAM = 0x8B8D, kARRAY_BUFFER = 0x8892, kELEMENT_ARRAY_BUFFER = 0x8893,
                   kPIXEL_UNPACK_BUFFER = 0x88EC, kARRAY_BUFFER_BINDING = 0x8894,
                   kELEMENT_ARRAY_BUFFER_BINDING = 0x8895, kPIXEL_UNPACK_BUFFER_BINDING = 0x88EF,
                   kVERTEX_ARRAY_BINDING = 0x85B5, kPOLYGON_MODE = 0x0B40, kVIEWPORT = 0x0BA2,
                   kSCISSOR_BOX = 0x0C10, kFRAMEBUFFER = 0x8D40, kREAD_FRAMEBUFFER = 0x8CA8,
                   kDRAW_FRAMEBUFFER = 0x8CA9, kREAD_BINDING = 0x8CAA, kDRAW_BINDING = 0x8CA6,
                   kFRONT = 0x0404, kBACK = 0x0405, kSCISSOR_TEST = 0x0C11;

constexpr unsigned kCURRENT_PROGRAM_ = kCURRENT_PROGRAM;

// A name the current context does not know: refused, as a core-profile driver does.
bool Known(const std::set<unsigned>& live, unsigned name, const char* call) {
  // Name 0 always passes, so unbinding is never refused. A refused name leaves the binding
  // unchanged, because callers apply the bind only when this returns true.
  if (name == 0 || live.count(name) || F().gameNames.count(name)) return true;
  F().refused.push_back(Format("%s(%u): no such object in context %p", call, name, F().context));
  return false;
}
// Records only nonzero names listed as the game's, so the overlay's own objects and 0 are never
// reported.
void GameWrite(unsigned name, const char* what) {
  if (name && F().gameNames.count(name)) F().gameWrites.push_back(Format("%s into the game's object %u", what, name));
}

// The active unit is stored as the raw value passed to ActiveTexture; subtracting 0x84C0 turns it
// into the index that keys textures and samplers. When nothing is stored, unit 0 is used.
int Active() { return St().values[kACTIVE_TEXTURE].empty() ? 0 : St().values[kACTIVE_TEXTURE][0] - 0x84C0; }
// Element array bindings and enabled attributes are kept per vertex array, keyed by this value.
int Vao() { return St().values[kVERTEX_ARRAY_BINDING].empty() ? 0 : St().values[kVERTEX_ARRAY_BINDING][0]; }
void Set(unsigned name, std::vector<int> v) { St().values[name] = std::move(v); }
// One counter serves textures, buffers, vertex arrays, shaders and programs, so no two objects
// made by the fake share a name.
unsigned Name() { return F().nextName++; }

#define A SL_APIENTRY
// This fake never has an error pending.
unsigned A GetError() { return 0; }
// Texture, sampler and element array bindings are answered from the per-unit or per-vertex-array
// maps. Everything else copies the stored vector whole (four ints for the viewport), or writes a
// single 0 when nothing is stored.
void A GetIntegerv(unsigned name, int* out) {
  if (name == kTEXTURE_BINDING_2D) { *out = St().textures[Active()]; return; }
  if (name == kSAMPLER_BINDING) { *out = St().samplers[Active()]; return; }
  if (name == kELEMENT_ARRAY_BUFFER_BINDING) { *out = St().elementBuffers[Vao()]; return; }
  auto found = St().values.find(name);
  std::vector<int> v = found == St().values.end() ? std::vector<int>{} : found->second;
  for (size_t i = 0; i < v.size(); ++i) out[i] = v[i];
  if (v.empty()) *out = 0;
}
unsigned char A IsEnabled(unsigned cap) { return St().enabled[cap] ? 1 : 0; }
void A Enable(unsigned cap) { St().enabled[cap] = true; }
void A Disable(unsigned cap) { St().enabled[cap] = false; }
void A Viewport(int x, int y, int w, int h) { Set(kVIEWPORT, {x, y, w, h}); }
void A Scissor(int x, int y, int w, int h) { Set(kSCISSOR_BOX, {x, y, w, h}); }
// The front mode lives in element 0 and the back mode in element 1; a face that is neither kFRONT
// nor kBACK sets both.
void A PolygonMode(unsigned face, unsigned mode) {
  std::vector<int>& v = St().values[kPOLYGON_MODE];
  v.resize(2);
  if (face != kBACK) v[0] = static_cast<int>(mode);
  if (face != kFRONT) v[1] = static_cast<int>(mode);
}
void A PixelStorei(unsigned name, int value) { Set(name, {value}); }
// Gives the stored first value of an unpack parameter, or the fallback when it was never set.
int Unpack(unsigned name, int fallback) {
  auto found = St().values.find(name);
  return found == St().values.end() || found->second.empty() ? fallback : found->second[0];
}
void A GenTextures(int n, unsigned* out) {
  for (int i = 0; i < n; ++i) F().liveTextures.insert(out[i] = Name());
}
void A DeleteTextures(int n, const unsigned* names) {
  for (int i = 0; i < n; ++i) {
    GameWrite(names[i], "glDeleteTextures");
    F().liveTextures.erase(names[i]);
    F().calls.push_back(Format("glDeleteTextures(%u)", names[i]));
  }
}
// The target is ignored; the binding is kept per active unit only.
void A BindTexture(unsigned, unsigned name) {
  if (Known(F().liveTextures, name, "glBindTexture")) St().textures[Active()] = static_cast<int>(name);
}
void A TexParameteri(unsigned, unsigned, int) {}
// The bytes the upload reads under the unpack state against those of tightly packed rows
// (aligned to 4, as the overlay's pixels are): more is a read past the caller's array.
void A TexImage2D(unsigned, int, int internal, int w, int h, int, unsigned format, unsigned, const void* pixels) {
  const int texture = St().textures[Active()];
  F().calls.push_back(Format("glTexImage2D(texture %d,0x%x,%dx%d,0x%x)", texture, internal, w, h, format));
  GameWrite(static_cast<unsigned>(texture), "glTexImage2D");
  // When pixels is null or a pixel unpack buffer is bound, nothing is read from the caller's
  // memory, so no check is made.
  if (!pixels || Unpack(kPIXEL_UNPACK_BUFFER_BINDING, 0) != 0) return;
  const long long bpp = format == 0x1908 ? 4 : 3;  // GL_RGBA, else GL_RGB / GL_BGR
  const long long alignment = Unpack(0x0CF5, 4), rowLength = Unpack(0x0CF2, 0) > 0 ? Unpack(0x0CF2, 0) : w;
  const long long imageHeight = Unpack(0x806E, 0) > 0 ? Unpack(0x806E, 0) : h;
  // Rows are padded to the unpack alignment. For a 5x2 upload of 3-byte pixels under default
  // state, rowBytes is (15+3)/4*4 = 16 and end is 16 + 15 = 31, equal to packed, so nothing is
  // logged. With the busy state's row length 7, alignment 1, skip images 1, image height 9, skip
  // rows 3 and skip pixels 2, rowBytes is 21, first is 189 + 63 + 6 = 258 and end is 294, past the
  // 31 bytes.
  const long long rowBytes = (rowLength * bpp + alignment - 1) / alignment * alignment;
  const long long first = Unpack(0x806D, 0) * imageHeight * rowBytes + Unpack(0x0CF3, 0) * rowBytes + Unpack(0x0CF4, 0) * bpp;
  const long long end = first + (h - 1) * rowBytes + w * bpp;
  const long long packed = (h - 1) * ((w * bpp + 3) / 4 * 4) + w * bpp;
  // A nonzero swap-bytes or LSB-first setting is reported even when the byte range fits.
  if (end > packed || Unpack(0x0CF0, 0) || Unpack(0x0CF1, 0))
    F().overruns.push_back(Format("glTexImage2D(%dx%d) reads bytes %lld to %lld of %lld%s", w, h, first, end, packed,
                                  Unpack(0x0CF0, 0) ? ", bytes swapped" : ""));
}
void A DrawElements(unsigned, int count, unsigned, const void*) {
  // Reads four scissor values and the first draw binding value without checks. The constructor and
  // SwitchContext seed both so these reads stay in range.
  const auto& s = St().values[kSCISSOR_BOX];
  F().calls.push_back(Format("draw(%d) into %d scissor %d,%d,%d,%d", count, St().values[kDRAW_BINDING][0], s[0], s[1], s[2], s[3]));
}
void* A GetCurrentContext() { return F().context; }
void A ActiveTexture(unsigned unit) { Set(kACTIVE_TEXTURE, {static_cast<int>(unit)}); }
// Sampler bindings are keyed directly by the unit number passed in, not through Active().
void A BindSampler(unsigned unit, unsigned sampler) { St().samplers[static_cast<int>(unit)] = static_cast<int>(sampler); }
// The equations and factors are stored under fixed state keys, so GetIntegerv reads them back.
void A BlendEquationSeparate(unsigned rgb, unsigned alpha) {
  Set(0x8009, {static_cast<int>(rgb)});
  Set(0x883D, {static_cast<int>(alpha)});
}
void A BlendFuncSeparate(unsigned sr, unsigned dr, unsigned sa, unsigned da) {
  Set(0x80C9, {static_cast<int>(sr)});
  Set(0x80C8, {static_cast<int>(dr)});
  Set(0x80CB, {static_cast<int>(sa)});
  Set(0x80CA, {static_cast<int>(da)});
}
void A GenBuffers(int n, unsigned* out) {
  for (int i = 0; i < n; ++i) F().liveBuffers.insert(out[i] = Name());
}
void A DeleteBuffers(int n, const unsigned* names) {
  for (int i = 0; i < n; ++i) {
    GameWrite(names[i], "glDeleteBuffers");
    F().liveBuffers.erase(names[i]);
  }
}
// The array and pixel unpack bindings are global values, while the element array binding belongs
// to the bound vertex array.
void A BindBuffer(unsigned target, unsigned name) {
  if (!Known(F().liveBuffers, name, "glBindBuffer")) return;
  if (target == kARRAY_BUFFER) Set(kARRAY_BUFFER_BINDING, {static_cast<int>(name)});
  if (target == kPIXEL_UNPACK_BUFFER) Set(kPIXEL_UNPACK_BUFFER_BINDING, {static_cast<int>(name)});
  if (target == kELEMENT_ARRAY_BUFFER) St().elementBuffers[Vao()] = static_cast<int>(name);
}
// Looks up the buffer bound to the target, reaching the element array one through the current
// vertex array. Other targets give 0, which GameWrite ignores.
void A BufferData(unsigned target, intptr_t, const void*, unsigned) {
  unsigned bound = 0;
  if (target == kELEMENT_ARRAY_BUFFER) {
    auto found = St().elementBuffers.find(Vao());
    if (found != St().elementBuffers.end()) bound = static_cast<unsigned>(found->second);
  } else if (target == kARRAY_BUFFER) {
    auto found = St().values.find(kARRAY_BUFFER_BINDING);
    if (found != St().values.end() && !found->second.empty()) bound = static_cast<unsigned>(found->second[0]);
  }
  GameWrite(bound, "glBufferData");
}
void A GenVertexArrays(int n, unsigned* out) {
  for (int i = 0; i < n; ++i) F().liveVertexArrays.insert(out[i] = Name());
}
// Deleting a vertex array also drops its element array binding and enabled attributes, and unbinds
// it if it is current.
void A DeleteVertexArrays(int n, const unsigned* names) {
  for (int i = 0; i < n; ++i) {
    F().liveVertexArrays.erase(names[i]);
    St().elementBuffers.erase(static_cast<int>(names[i]));
    St().enabledAttributes.erase(static_cast<int>(names[i]));
    if (Vao() == static_cast<int>(names[i])) Set(kVERTEX_ARRAY_BINDING, {0});
  }
}
void A BindVertexArray(unsigned name) {
  if (Known(F().liveVertexArrays, name, "glBindVertexArray")) Set(kVERTEX_ARRAY_BINDING, {static_cast<int>(name)});
}
// Attributes are recorded under the current vertex array, which is 0 when none is bound.
void A EnableVertexAttribArray(unsigned index) { St().enabledAttributes[Vao()].insert(index); }
void A VertexAttribPointer(unsigned, int, unsigned, unsigned char, int, const void*) {}
// Shaders get names but are not added to any live set.
unsigned A CreateShader(unsigned) { return Name(); }
void A ShaderSource(unsigned, int, const char* const*, const int*) {}
void A CompileShader(unsigned) {}
// Answers every shader query from failCompile, so with it set each shader reads as failed;
// GetProgramiv below always reports 1.
void A GetShaderiv(unsigned, unsigned, int* out) { *out = F().failCompile ? 0 : 1; }
void A DeleteShader(unsigned) {}
unsigned A CreateProgram() {
  unsigned name = Name();
  F().livePrograms.insert(name);
  return name;
}
void A AttachShader(unsigned, unsigned) {}
void A DetachShader(unsigned, unsigned) {}
void A LinkProgram(unsigned) {}
void A GetProgramiv(unsigned, unsigned, int* out) { *out = 1; }
void A DeleteProgram(unsigned name) {
  GameWrite(name, "glDeleteProgram");
  F().livePrograms.erase(name);
}
void A UseProgram(unsigned name) {
  if (Known(F().livePrograms, name, "glUseProgram")) Set(kCURRENT_PROGRAM, {static_cast<int>(name)});
}
// Gives the program last made current through UseProgram, or 0.
unsigned CurrentProgram() {
  const auto& v = St().values[kCURRENT_PROGRAM_];
  return v.empty() ? 0 : static_cast<unsigned>(v[0]);
}
// Locations depend only on the first letter of the name.
int A GetUniformLocation(unsigned, const char* name) { return name[0] == 'T' ? 0 : 1; }
int A GetAttribLocation(unsigned, const char* name) { return name[0] == 'P' ? 0 : name[0] == 'U' ? 1 : 2; }
void A Uniform1i(int, int) { GameWrite(CurrentProgram(), "glUniform1i"); }
// Logs elements 5 and 13 of the matrix, labelled as the projection's y scale and y offset.
void A UniformMatrix4fv(int, int, unsigned char, const float* m) {
  GameWrite(CurrentProgram(), "glUniformMatrix4fv");
  F().calls.push_back(Format("projection y scale %g offset %g", static_cast<double>(m[5]), static_cast<double>(m[13])));
}
// kFRAMEBUFFER sets both the read and draw bindings; the other targets set only their own. The
// name is stored without a Known check.
void A BindFramebuffer(unsigned target, unsigned name) {
  if (target == kFRAMEBUFFER || target == kREAD_FRAMEBUFFER) Set(kREAD_BINDING, {static_cast<int>(name)});
  if (target == kFRAMEBUFFER || target == kDRAW_FRAMEBUFFER) Set(kDRAW_BINDING, {static_cast<int>(name)});
  F().calls.push_back(Format("glBindFramebuffer(0x%x,%u)", target, name));
}
void A BlitFramebuffer(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1, unsigned, unsigned filter) {
  // Logs the read and draw bindings, the rectangles, the filter and whether the scissor test is
  // on.
  F().calls.push_back(Format("blit %d->%d (%d,%d,%d,%d)->(%d,%d,%d,%d) 0x%x scissor %d", St().values[kREAD_BINDING][0],
                             St().values[kDRAW_BINDING][0], sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, filter,
                             St().enabled[kSCISSOR_TEST] ? 1 : 0));
}
#undef A

}  // namespace

// Registers this instance as the one every table function uses, then seeds the values that
// DrawElements and BlitFramebuffer index without checks.
FakeOverlayGL::FakeOverlayGL() {
  g_current = this;
  OverlayGL& t = table;
  t.glGetError = GetError; t.glGetIntegerv = GetIntegerv; t.glIsEnabled = IsEnabled; t.glEnable = Enable;
  t.glDisable = Disable; t.glViewport = Viewport; t.glScissor = Scissor; t.glPolygonMode = PolygonMode;
  t.glPixelStorei = PixelStorei; t.glGenTextures = GenTextures; t.glDeleteTextures = DeleteTextures;
  t.glBindTexture = BindTexture; t.glTexParameteri = TexParameteri; t.glTexImage2D = TexImage2D;
  t.glDrawElements = DrawElements; t.wglGetCurrentContext = GetCurrentContext; t.glActiveTexture = ActiveTexture;
  t.glBindSampler = BindSampler; t.glBlendEquationSeparate = BlendEquationSeparate;
  t.glBlendFuncSeparate = BlendFuncSeparate; t.glGenBuffers = GenBuffers; t.glDeleteBuffers = DeleteBuffers;
  t.glBindBuffer = BindBuffer; t.glBufferData = BufferData; t.glGenVertexArrays = GenVertexArrays;
  t.glDeleteVertexArrays = DeleteVertexArrays; t.glBindVertexArray = BindVertexArray;
  t.glEnableVertexAttribArray = EnableVertexAttribArray; t.glVertexAttribPointer = VertexAttribPointer;
  t.glCreateShader = CreateShader; t.glShaderSource = ShaderSource; t.glCompileShader = CompileShader;
  t.glGetShaderiv = GetShaderiv; t.glDeleteShader = DeleteShader; t.glCreateProgram = CreateProgram;
  t.glAttachShader = AttachShader; t.glDetachShader = DetachShader; t.glLinkProgram = LinkProgram;
  t.glGetProgramiv = GetProgramiv; t.glDeleteProgram = DeleteProgram; t.glUseProgram = UseProgram;
  t.glGetUniformLocation = GetUniformLocation; t.glGetAttribLocation = GetAttribLocation;
  t.glUniform1i = Uniform1i; t.glUniformMatrix4fv = UniformMatrix4fv; t.glBindFramebuffer = BindFramebuffer;
  t.glBlitFramebuffer = BlitFramebuffer;
  // Seeds the active unit with the base value that Active() subtracts, which gives unit 0.
  Set(kACTIVE_TEXTURE, {0x84C0});
  Set(kREAD_BINDING, {0});
  Set(kDRAW_BINDING, {0});
  Set(kSCISSOR_BOX, {0, 0, 0, 0});
}

// Table functions must not be called after this, because the accessors would dereference null.
FakeOverlayGL::~FakeOverlayGL() { g_current = nullptr; }
FakeOverlayGL& FakeOverlayGL::Current() { return *g_current; }

// Sets each tracked piece of state to a value other than its default and marks the bound objects
// as the game's, so a test can check that the overlay restores every value and writes into none of
// those objects. The unpack values alone would make an upload from client memory overrun, as
// traced in TexImage2D.
void FakeOverlayGL::SetBusyGameState() {
  St().enabled = {{0x0BE2, false}, {0x0B44, true}, {0x0B71, true}, {0x0B90, true}, {0x0C11, true}, {0x8F9D, true}};
  St().textures = {{0, 41}, {3, 43}};
  St().samplers = {{0, 51}, {3, 53}};
  St().elementBuffers = {{5, 13}};
  St().enabledAttributes = {{5, {0, 4}}};
  Set(kACTIVE_TEXTURE, {0x84C0 + 3});
  Set(kCURRENT_PROGRAM, {77});
  Set(kARRAY_BUFFER_BINDING, {12});
  Set(kVERTEX_ARRAY_BINDING, {5});
  Set(kPIXEL_UNPACK_BUFFER_BINDING, {21});
  Set(0x0CF2, {7});  // unpack row length
  Set(0x0CF5, {1});  // unpack alignment
  Set(0x0CF3, {3});  // unpack skip rows
  Set(0x0CF4, {2});  // unpack skip pixels
  Set(0x806E, {9});  // unpack image height
  Set(0x806D, {1});  // unpack skip images
  Set(0x0CF0, {1});  // unpack swap bytes
  Set(0x0CF1, {1});  // unpack LSB first
  // The objects named above are the game's.
  gameNames.insert({41, 43, 12, 13, 21, 77, 5});
  Set(kPOLYGON_MODE, {0x1B01, 0x1B00});  // front lines, back points
  Set(kVIEWPORT, {5, 6, 700, 500});
  Set(kSCISSOR_BOX, {10, 20, 30, 40});
  // Called through the fake functions, so the blend values land under the same keys those
  // functions use.
  BlendEquationSeparate(0x800A, 0x8007);
  BlendFuncSeparate(0x0300, 0x0301, 0x0304, 0x0305);
  Set(kREAD_BINDING, {31});
  Set(kDRAW_BINDING, {32});
}

// Saves the current model under the old context, then restores the next context's saved model or,
// for a context not seen before, a fresh one seeded like the constructor's. The call, refusal,
// write and overrun lists are not part of the saved model, so they keep gathering across contexts.
void FakeOverlayGL::SwitchContext(void* next) {
  Kept& mine = kept_[context];
  mine = Kept{state, liveTextures, liveBuffers, livePrograms, liveVertexArrays, gameNames, nextName};
  auto found = kept_.find(next);
  Kept theirs;
  if (found != kept_.end()) {
    theirs = found->second;
  } else {
    theirs.state.values[kACTIVE_TEXTURE] = {0x84C0};
    theirs.state.values[kREAD_BINDING] = {0};
    theirs.state.values[kDRAW_BINDING] = {0};
    theirs.state.values[kSCISSOR_BOX] = {0, 0, 0, 0};
  }
  state = theirs.state;
  liveTextures = theirs.liveTextures;
  liveBuffers = theirs.liveBuffers;
  livePrograms = theirs.livePrograms;
  liveVertexArrays = theirs.liveVertexArrays;
  gameNames = theirs.gameNames;
  nextName = theirs.nextName;
  context = next;
}

// Reserves the next count names as the game's, so the fake never hands them out and Known accepts
// them.
void FakeOverlayGL::GameObjects(unsigned count) {
  for (unsigned i = 0; i < count; ++i) gameNames.insert(nextName++);
}

// Keeps, in recorded order, the calls whose text starts with any of the prefixes; a call that
// matches several prefixes appears once.
std::vector<std::string> FakeOverlayGL::Calls(std::initializer_list<const char*> prefixes) const {
  std::vector<std::string> out;
  for (const std::string& call : calls)
    for (const char* prefix : prefixes)
      if (call.rfind(prefix, 0) == 0) {
        out.push_back(call);
        break;
      }
  return out;
}

}  // namespace sl::testing
