#include "shaders/uniforms.h"

#include <algorithm>
#include <unordered_map>

#include "gl/gl_constants.h"
#include "gl_dispatch.h"
#include "gl_replacements_shaders.h"
#include "settings/settings.h"
#include "shaders/frame_analysis.h"
#include "shaders/hunting.h"
#include "shaders/pipeline.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// The program made current in one OpenGL context through the use replacements, when its
// stereo uniforms are the library's to keep current (null record: none).
struct BoundProgram {
  ProgramRecord* record = nullptr;
  uint32_t program = 0;
};

// The legacy path's memory of the projection: the game's own matrix and the shifted one the
// library loaded in its place.
struct LegacyProjection {
  bool loaded = false;
  float base[16] = {};
  float shifted[16] = {};
};

// Everything here runs on the game's rendering thread.
struct UniformState {
  std::unordered_map<uint32_t, ProgramRecord> records;
  float sent[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  unsigned matrixMode = GL_PROJECTION;
  // Per OpenGL context: each context has its own current program. Map nodes never move.
  std::unordered_map<void*, BoundProgram> bound;
  void* boundContext = nullptr;
  BoundProgram* boundHere = nullptr;
  LegacyProjection projection;
};

UniformState& Uniforms() {
  static UniformState state;
  return state;
}

void Set1f(int location, float value) {
  if (auto set = gl::glUniform1f()) set(location, value);
}
void Set4f(int location, float x, float y, float z, float w) {
  if (auto set = gl::glUniform4f()) set(location, x, y, z, w);
}

void LookUpInto(ProgramRecord& record, uint32_t program, bool withExtra) {
  auto get = gl::glGetUniformLocation();
  if (!get) return;
  // The usual names, unless a stage's text had them taken already; each stage's own.
  const std::vector<StereoUniformNames> sets = GetShaderPipeline().UniformNameSetsOf(program);
  const StereoUniformNames& names = sets[0];
  record.eye = get(program, names.eye.c_str());
  record.separation = get(program, names.separation.c_str());
  record.convergence = get(program, names.convergence.c_str());
  record.screenInfo = get(program, names.screenInfo.c_str());
  record.customParams = get(program, names.customParams.c_str());
  record.fragmentNames = ProgramRecord::Locations();
  if (sets.size() > 1) {
    const StereoUniformNames& other = sets[1];
    record.fragmentNames = {get(program, other.eye.c_str()), get(program, other.separation.c_str()),
                            get(program, other.convergence.c_str()), get(program, other.screenInfo.c_str()),
                            get(program, other.customParams.c_str())};
  }
  if (withExtra) record.extraUniform = get(program, "opengl_uniform_bug");
}

void* CurrentContext() { return gl::wglGetCurrentContext()(); }

// Stereo values go to the contexts that draw the stereo window (or nothing but offscreen
// work); a context that draws another window gets 2D.
bool StereoActiveIn(void* context) { return IsStereoActive() && !IsOtherWindowContext(context); }

// The bound program of the current context; one context query per call.
BoundProgram& BoundHere() {
  UniformState& u = Uniforms();
  void* context = CurrentContext();
  if (!u.boundHere || context != u.boundContext) {
    u.boundContext = context;
    u.boundHere = &u.bound[context];
  }
  return *u.boundHere;
}

// After a use replacement made `program` current: its record holds this generation's values
// (null record when the library set nothing: injection off, a substitute, program 0).
void Bind(ProgramRecord* record, uint32_t program) {
  if (record) record->eyeGeneration = GetEyeGeneration();
  BoundHere() = BoundProgram{program ? record : nullptr, program};
}

// Before a draw: the draw-time uniforms of Unity 5 mode, else the values of a program that
// the game bound in an earlier eye generation. Nothing without a program of ours current.
void BeforeDraw() {
  ShaderPipeline& pipeline = GetShaderPipeline();
  if (!pipeline.settings.Enable) return;
  BoundProgram& bound = BoundHere();
  if (!bound.record) return;
  ProgramRecord& record = *bound.record;
  if (pipeline.settings.EnableUnity5) {
    LookUpInto(record, record.program, false);
    SetStereoUniforms(record, false);
    if (CurrentSettings().DevMode) HuntingOverrides(record);
    return;
  }
  const uint32_t generation = GetEyeGeneration();
  if (record.eyeGeneration == generation) return;
  ProgramRecord values = record;  // an ARB program's stored record keeps its old program field
  values.program = bound.program;
  SetStereoUniforms(values, true);
  if (CurrentSettings().DevMode) HuntingOverrides(values);
  record.eyeGeneration = generation;
}

// The shift of the current eye on the game's projection `m`, remembered. A matrix that is
// still the one the library loaded is not the game's: the shift goes on the game's own again,
// never on top of an earlier shift.
void ShiftGameProjection(const float m[16], float out[16]) {
  LegacyProjection& p = Uniforms().projection;
  if (!p.loaded || !std::equal(m, m + 16, p.shifted)) std::copy(m, m + 16, p.base);
  std::copy(p.base, p.base + 16, out);
  const WrapperSettings& settings = CurrentSettings();
  float s = GetEyeSeparation(), c = GetConvergence();
  const ShaderPipeline& pipeline = GetShaderPipeline();
  if (pipeline.settings.EnableUnity5) {
    for (const CustomParams& entry : pipeline.settings.customParams) {
      if (entry.ProgId != 0) continue;
      s = entry.x;
      c = entry.y;
      break;
    }
    // The fixed-function pipeline counts as program 0 for the hunted range.
    if (settings.DevMode && pipeline.RangeEnabled && pipeline.RangeStart <= 0 && pipeline.RangeEnd >= 0) s = c = 0.0f;
  }
  ShiftProjection(out, GetCurrentEye(), s, c, settings.LegacyHUDSeparation, StereoActiveIn(CurrentContext()));
  std::copy(out, out + 16, p.shifted);
  p.loaded = true;
}

}  // namespace

ProgramRecord& ProgramRecordOf(uint32_t program) { return Uniforms().records[program]; }

void LookUpStereoUniforms(uint32_t program) {
  ProgramRecord& record = ProgramRecordOf(program);
  LookUpInto(record, program, true);
  record.eyeGeneration = GetEyeGeneration() - 1;  // a link resets the values: set them again
}

float EyeFactor(int eye, int dominantEye) {
  const bool left = eye == 1;
  switch (dominantEye) {
    case 0: return left ? 0.0f : 1.0f;
    case 1: return left ? -1.0f : 0.0f;
    default: return left ? -1.0f : 1.0f;
  }
}

void SetStereoUniforms(const ProgramRecord& record, bool signedProgramRule) {
  // With no program current every glUniform call, even at location -1, raises
  // GL_INVALID_OPERATION in the game's error state.
  if (record.program == 0) return;
  const StereoState& state = GetStereoState();
  // The fragment shader's names only when it has names of its own (else they stay -1).
  const ProgramRecord::Locations& f = record.fragmentNames;
  auto set1f = [](int location, int other, float value) {
    Set1f(location, value);
    if (other != -1) Set1f(other, value);
  };
  const float width = static_cast<float>(state.renderWidth), height = static_cast<float>(state.renderHeight);
  Set4f(record.screenInfo, width, height, state.aspectRatio, 1.0f);
  if (f.screenInfo != -1) Set4f(f.screenInfo, width, height, state.aspectRatio, 1.0f);
  if (StereoActiveIn(Uniforms().boundContext)) {
    // A program id with the top bit set gets no stereo values (kept as found in games).
    if (!signedProgramRule || static_cast<int32_t>(record.program) >= 0) {
      const WrapperSettings& settings = CurrentSettings();
      const float eye = settings._3DPostEffect ? 0.0f : EyeFactor(GetCurrentEye(), settings.StereoDominantEye);
      set1f(record.eye, f.eye, eye);
      set1f(record.separation, f.separation, GetEyeSeparation());
      set1f(record.convergence, f.convergence, GetConvergence());
    }
  } else {
    set1f(record.separation, f.separation, 0.0f);
    set1f(record.convergence, f.convergence, 0.0f);
  }
  ApplyCustomParams(record);
}

void ApplyCustomParams(const ProgramRecord& record) {
  float* sent = Uniforms().sent;
  for (const CustomParams& entry : GetShaderPipeline().settings.customParams) {
    if (entry.ProgId != -1 && static_cast<uint32_t>(entry.ProgId) != record.program) continue;
    const float values[4] = {entry.x, entry.y, entry.z, entry.w};
    for (int i = 0; i < 4; ++i)
      if (values[i] != -1.0f) sent[i] = values[i];
    break;
  }
  const StereoState& state = GetStereoState();
  for (int i = 0; i < 4; ++i) {
    float hotKey = state.customParams[i].load(std::memory_order_relaxed);
    if (hotKey != -1.0f) sent[i] = hotKey;
  }
  if (record.customParams != -1) Set4f(record.customParams, sent[0], sent[1], sent[2], sent[3]);
  if (record.fragmentNames.customParams != -1)
    Set4f(record.fragmentNames.customParams, sent[0], sent[1], sent[2], sent[3]);
  if (record.extraUniform != -1) Set1f(record.extraUniform, sent[2]);
}

void ShiftProjection(float m[16], int eye, float s, float c, float hudSeparation, bool stereoActive) {
  const bool perspective = m[3] == 0.0f && m[7] == 0.0f && m[11] == -1.0f && m[15] == 0.0f;
  if (perspective) {
    if (!stereoActive) s = 0.0f;
    if (eye == 1) {
      m[8] += s;
      m[12] += c * s;
    } else if (eye == 2) {
      m[8] -= s;
      m[12] -= c * s;
    }
  } else if (hudSeparation != 0.0f) {
    const float d = stereoActive ? hudSeparation / 10.0f : 0.0f;
    if (eye == 1) m[12] -= d;
    else if (eye == 2) m[12] += d;
  }
}

uint32_t GameProgramHere() { return BoundHere().program; }

void ResetUniformStateForTesting() { Uniforms() = UniformState(); }

void SyncLegacyProjection() {
  if (!CurrentSettings().LegacyMode || !IsPresenterReady()) return;
  float m[16] = {};
  gl::glGetFloatv()(GL_PROJECTION_MATRIX, m);
  float shifted[16];
  ShiftGameProjection(m, shifted);
  if (std::equal(m, m + 16, shifted)) return;
  int mode = 0;
  gl::glGetIntegerv()(GL_MATRIX_MODE, &mode);
  const bool other = static_cast<unsigned>(mode) != GL_PROJECTION;
  if (other) gl::glMatrixMode()(GL_PROJECTION);
  gl::glLoadMatrixf()(shifted);
  if (other) gl::glMatrixMode()(static_cast<unsigned>(mode));
}

namespace replacement {

void SL_APIENTRY glUseProgram(unsigned program) {
  try {
    ShaderPipeline& pipeline = GetShaderPipeline();
    auto system = gl::glUseProgram();
    if (!system) return;
    Bind(nullptr, 0);
    if (!pipeline.settings.Enable) return system(program);
    // Before the disabled check: the shader being fixed is usually the disabled selection,
    // and a game may use no other program that would serve its edit.
    if (CurrentSettings().DevMode) ServeRecompileRequest();
    if (IsDisabledAtUse(program)) {
      system(GetDummyProgram());
      return Bind(nullptr, program);  // the frame analysis names the game's program
    }
    system(program);
    ProgramRecord& record = ProgramRecordOf(program);
    record.program = program;
    SetStereoUniforms(record, true);
    if (CurrentSettings().DevMode) HuntingOverrides(record);
    Bind(&record, program);
  } catch (...) {
  }
}

void SL_APIENTRY glUseProgramObjectARB(unsigned program) {
  try {
    ShaderPipeline& pipeline = GetShaderPipeline();
    if (pipeline.settings.EnableUnity5) return;  // Unity 5 sets uniforms at draw time only
    auto system = gl::glUseProgramObjectARB();
    if (!system) return;
    Bind(nullptr, 0);
    if (!pipeline.settings.Enable) return system(program);
    if (CurrentSettings().DevMode) ServeRecompileRequest();
    if (IsDisabledAtUse(program)) {
      system(GetDummyProgram());
      return Bind(nullptr, program);  // the frame analysis names the game's program
    }
    system(program);
    ProgramRecord copy = ProgramRecordOf(program);  // the stored record keeps its program
    copy.program = program;
    SetStereoUniforms(copy, true);
    if (CurrentSettings().DevMode) HuntingOverrides(copy);
    Bind(&ProgramRecordOf(program), program);
  } catch (...) {
  }
}

void SL_APIENTRY glDrawElementsBaseVertex(unsigned mode, int count, unsigned type, const void* indices,
                                          int baseVertex) {
  try {
    BeforeDraw();
  } catch (...) {
  }
  if (DrawWatched()) return WatchedDraw({DrawKind::kElementsBaseVertex, mode, 0, count, type, indices, baseVertex});
  auto system = gl::glDrawElementsBaseVertex();
  if (system) system(mode, count, type, indices, baseVertex);
}

}  // namespace replacement

}  // namespace sl

extern "C" {

void SL_APIENTRY glDrawArrays(unsigned mode, int first, int count) {
  try {
    sl::BeforeDraw();
  } catch (...) {
  }
  if (sl::DrawWatched()) return sl::WatchedDraw({sl::DrawKind::kArrays, mode, first, count, 0, nullptr, 0});
  sl::gl::glDrawArrays()(mode, first, count);
}

void SL_APIENTRY glDrawElements(unsigned mode, int count, unsigned type, const void* indices) {
  try {
    sl::BeforeDraw();
  } catch (...) {
  }
  if (sl::DrawWatched()) return sl::WatchedDraw({sl::DrawKind::kElements, mode, 0, count, type, indices, 0});
  sl::gl::glDrawElements()(mode, count, type, indices);
}

void SL_APIENTRY glMatrixMode(unsigned mode) {
  try {
    const sl::WrapperSettings& settings = sl::CurrentSettings();
    if (settings.LegacyMode && sl::IsPresenterReady()) {
      sl::UniformState& u = sl::Uniforms();
      if (u.matrixMode == GL_PROJECTION && mode != GL_PROJECTION) {
        float m[16] = {}, shifted[16];
        sl::gl::glGetFloatv()(GL_PROJECTION_MATRIX, m);
        sl::ShiftGameProjection(m, shifted);
        sl::gl::glLoadMatrixf()(shifted);
      }
      u.matrixMode = mode;
    }
  } catch (...) {
  }
  sl::gl::glMatrixMode()(mode);
}

}  // extern "C"
