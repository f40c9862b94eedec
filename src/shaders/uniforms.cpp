#include "shaders/uniforms.h"

#include <unordered_map>

#include "gl_dispatch.h"
#include "proxy/gl_constants.h"
#include "proxy/own_exports.h"
#include "proxy/replacements.h"
#include "settings/settings.h"
#include "shaders/hunting.h"
#include "shaders/pipeline.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {


// Everything here runs on the game's rendering thread.
struct UniformState {
  std::unordered_map<uint32_t, ProgramRecord> records;
  float sent[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
  uint32_t currentProgram = 0;
  unsigned matrixMode = GL_PROJECTION;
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
  record.eye = get(program, "g_eye");
  record.separation = get(program, "g_eye_separation");
  record.convergence = get(program, "g_convergence");
  record.screenInfo = get(program, "g_screeninfo");
  record.customParams = get(program, "g_custom_params");
  if (withExtra) record.extraUniform = get(program, "opengl_uniform_bug");
}

// The draw-time path of Unity 5 mode.
void BeforeDraw() {
  ShaderPipeline& pipeline = GetShaderPipeline();
  if (!pipeline.settings.EnableUnity5) return;
  ProgramRecord& record = ProgramRecordOf(Uniforms().currentProgram);
  LookUpInto(record, record.program, false);
  SetStereoUniforms(record, false);
  if (CurrentSettings().DevMode) ApplyHuntingOverrides(record.program);
}

}  // namespace

ProgramRecord& ProgramRecordOf(uint32_t program) { return Uniforms().records[program]; }

void LookUpStereoUniforms(uint32_t program) { LookUpInto(ProgramRecordOf(program), program, true); }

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
  Set4f(record.screenInfo, static_cast<float>(state.renderWidth), static_cast<float>(state.renderHeight),
        state.aspectRatio, 1.0f);
  if (IsStereoActive()) {
    // A program id with the top bit set gets no stereo values (kept as found in games).
    if (!signedProgramRule || static_cast<int32_t>(record.program) >= 0) {
      const WrapperSettings& settings = CurrentSettings();
      Set1f(record.eye, settings._3DPostEffect ? 0.0f : EyeFactor(GetCurrentEye(), settings.StereoDominantEye));
      Set1f(record.separation, GetEyeSeparation());
      Set1f(record.convergence, GetConvergence());
    }
  } else {
    Set1f(record.separation, 0.0f);
    Set1f(record.convergence, 0.0f);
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
  if (record.extraUniform != -1) Set1f(record.extraUniform, sent[2]);
}

const float* SentCustomParams() { return Uniforms().sent; }
uint32_t CurrentProgram() { return Uniforms().currentProgram; }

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

void ResetUniformStateForTesting() { Uniforms() = UniformState(); }

namespace replacement {

void SL_APIENTRY glUseProgram(unsigned program) {
  try {
    Uniforms().currentProgram = program;
    ShaderPipeline& pipeline = GetShaderPipeline();
    auto system = gl::glUseProgram();
    if (!system) return;
    if (!pipeline.settings.Enable) return system(program);
    const uint32_t substitute = HuntingSubstitute(program);
    if (substitute != program) return system(substitute);
    if (CurrentSettings().DevMode) ServePendingRecompile();
    system(program);
    ProgramRecord& record = ProgramRecordOf(program);
    record.program = program;
    SetStereoUniforms(record, true);
    if (CurrentSettings().DevMode) ApplyHuntingOverrides(program);
  } catch (...) {
  }
}

void SL_APIENTRY glUseProgramObjectARB(unsigned program) {
  try {
    ShaderPipeline& pipeline = GetShaderPipeline();
    if (pipeline.settings.EnableUnity5) return;  // Unity 5 sets uniforms at draw time only
    auto system = gl::glUseProgramObjectARB();
    if (!system) return;
    if (!pipeline.settings.Enable) return system(program);
    if (CurrentSettings().DevMode) ServePendingRecompile();
    const uint32_t substitute = HuntingSubstitute(program);
    if (substitute != program) return system(substitute);
    system(program);
    ProgramRecord copy = ProgramRecordOf(program);  // the stored record keeps its program
    copy.program = program;
    SetStereoUniforms(copy, true);
    if (CurrentSettings().DevMode) ApplyHuntingOverrides(program);
  } catch (...) {
  }
}

void SL_APIENTRY glDrawElementsBaseVertex(unsigned mode, int count, unsigned type, const void* indices,
                                          int baseVertex) {
  try {
    BeforeDraw();
  } catch (...) {
  }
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
  sl::gl::glDrawArrays()(mode, first, count);
}

void SL_APIENTRY glDrawElements(unsigned mode, int count, unsigned type, const void* indices) {
  try {
    sl::BeforeDraw();
  } catch (...) {
  }
  sl::gl::glDrawElements()(mode, count, type, indices);
}

void SL_APIENTRY glMatrixMode(unsigned mode) {
  try {
    const sl::WrapperSettings& settings = sl::CurrentSettings();
    if (settings.LegacyMode && sl::IsPresenterReady()) {
      sl::UniformState& u = sl::Uniforms();
      if (u.matrixMode == GL_PROJECTION && mode != GL_PROJECTION) {
        float m[16] = {};
        sl::gl::glGetFloatv()(GL_PROJECTION_MATRIX, m);
        float s = sl::GetEyeSeparation(), c = sl::GetConvergence();
        const sl::ShaderPipeline& pipeline = sl::GetShaderPipeline();
        if (pipeline.settings.EnableUnity5) {
          for (const sl::CustomParams& entry : pipeline.settings.customParams) {
            if (entry.ProgId != 0) continue;
            s = entry.x;
            c = entry.y;
            break;
          }
        }
        sl::ShiftProjection(m, sl::GetCurrentEye(), s, c, settings.LegacyHUDSeparation, sl::IsStereoActive());
        sl::gl::glLoadMatrixf()(m);
      }
      u.matrixMode = mode;
    }
  } catch (...) {
  }
  sl::gl::glMatrixMode()(mode);
}

}  // extern "C"
