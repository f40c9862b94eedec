#pragma once
// Values of the stereo uniforms that injected shaders declare, set when the game selects a
// program (or, in Unity 5 mode, before each draw), and the legacy projection shift.

#include <cstdint>

#include "gl/entry_table.h"  // SL_APIENTRY

namespace sl {

// Locations of the stereo uniforms of one program; -1 makes a glUniform call do nothing.
struct ProgramRecord {
  int32_t eye = -1;
  int32_t separation = -1;
  int32_t convergence = -1;
  int32_t screenInfo = -1;
  int32_t customParams = -1;
  int32_t extraUniform = -1;  // opengl_uniform_bug
  // The same uniforms under the fragment shader's names when they differ from the vertex
  // shader's (each stage's text may have had to rename them).
  struct Locations {
    int32_t eye = -1, separation = -1, convergence = -1, screenInfo = -1, customParams = -1;
  } fragmentNames;
  uint32_t program = 0;
  // The eye generation (StereoState) whose values the program holds: a program the game keeps
  // bound gets them again at its first draw of a later generation.
  uint32_t eyeGeneration = 0;
};

// The record of `program`, created on first use.
ProgramRecord& ProgramRecordOf(uint32_t program);

// After glLinkProgram: the locations of the program's stereo uniforms.
void LookUpStereoUniforms(uint32_t program);

// g_eye factor for an eye (1 left, anything else right) and a dominant eye (0, 1, 2).
float EyeFactor(int eye, int dominantEye);

void SetStereoUniforms(const ProgramRecord& record, bool signedProgramRule);
void ApplyCustomParams(const ProgramRecord& record);

// The legacy path's matrix arithmetic on a column-major matrix, for one eye.
void ShiftProjection(float m[16], int eye, float separation, float convergence, float hudSeparation,
                     bool stereoActive);

// After each frame of the stereo window (its context current): with LegacyMode, the
// projection the game left in place gets the shift of the eye the next frame renders, so a
// game that sets its projection once still alternates.
void SyncLegacyProjection();

// The program the game made current in this context through the use replacements (0 when
// none, or when injection is off); a disabled program counts, though the dummy draws for it.
uint32_t GameProgramHere();

void ResetUniformStateForTesting();

}  // namespace sl

// The draw exports and glMatrixMode, which set the stereo uniforms and the legacy projection.
extern "C" {
void SL_APIENTRY glDrawArrays(unsigned mode, int first, int count);
void SL_APIENTRY glDrawElements(unsigned mode, int count, unsigned type, const void* indices);
void SL_APIENTRY glMatrixMode(unsigned mode);
}
