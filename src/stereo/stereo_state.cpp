/*
 * Gives the process-wide StereoState record and its recursive lock as function-local statics, then
 * thin accessors over them. The eye, readiness flag and generation are read with relaxed atomic
 * loads and no lock. Every other getter and the context list take the recursive lock, so code
 * already holding it can call them freely. The Read/Write functions send each stereo parameter to
 * the NVIDIA driver on the stored handle when stereo is enabled there, and otherwise to the global
 * settings record; either way they return an NVAPI status.
 */
#include "stereo/stereo_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "settings/settings.h"

namespace sl {

StereoState& GetStereoState() {
  static StereoState state;
  return state;
}

std::recursive_mutex& StereoStateLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

// Built during static initialisation, so both exist before the entry point first runs.
[[maybe_unused]] const bool builtEarly = (GetStereoState(), StereoStateLock(), true);

using Guard = std::lock_guard<std::recursive_mutex>;

// Turns a float into the unsigned Separation setting. The negated comparison sends NaN and every
// value at or below zero to 0. Values at or above 2^32 saturate to the maximum, and the rest
// truncate toward zero, so 37.9 becomes 37. The range check comes before the cast because
// converting an out-of-range float to uint32_t is undefined.
uint32_t SeparationSettingOf(float value) {
  if (!(value > 0.0f)) return 0;  // negative and NaN
  if (value >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(value);
}

}  // namespace

// Relaxed loads return an untorn value but order no other memory access, so a reader must not
// infer anything about non-atomic fields from them.
int GetCurrentEye() { return GetStereoState().currentEye.load(std::memory_order_relaxed); }

bool IsPresenterReady() { return GetStereoState().presenterReady.load(std::memory_order_relaxed); }
uint32_t GetEyeGeneration() { return GetStereoState().eyeGeneration.load(std::memory_order_relaxed); }

// Keeps the list free of duplicates: marking adds a context only when it is absent, and unmarking
// erases its single entry. A null context is ignored either way.
void MarkOtherWindowContext(void* context, bool other) {
  if (!context) return;
  Guard guard(StereoStateLock());
  std::vector<void*>& contexts = GetStereoState().otherWindowContexts;
  auto it = std::find(contexts.begin(), contexts.end(), context);
  if (other && it == contexts.end()) contexts.push_back(context);
  if (!other && it != contexts.end()) contexts.erase(it);
}

bool IsOtherWindowContext(void* context) {
  if (!context) return false;
  Guard guard(StereoStateLock());
  const std::vector<void*>& contexts = GetStereoState().otherWindowContexts;
  return std::find(contexts.begin(), contexts.end(), context) != contexts.end();
}

float GetConvergence() {
  Guard guard(StereoStateLock());
  return GetStereoState().convergence;
}

float GetSeparation() {
  Guard guard(StereoStateLock());
  return GetStereoState().separation;
}

float GetEyeSeparation() {
  Guard guard(StereoStateLock());
  return GetStereoState().eyeSeparation;
}

bool IsStereoActive() {
  Guard guard(StereoStateLock());
  return GetStereoState().stereoActive;
}

bool IsStereoEnabled() {
  Guard guard(StereoStateLock());
  return GetStereoState().stereoEnabled;
}

NvAPI_Status ReadSeparation(float& out) {
  Guard guard(StereoStateLock());
  const StereoState& state = GetStereoState();
  if (state.stereoEnabled) {
    // Reading into a local and copying only on NVAPI_OK leaves `out` as the caller passed it when
    // the driver call fails.
    float value;
    NvAPI_Status status = NvAPI_Stereo_GetSeparation(state.stereoHandle, &value);
    if (status == NVAPI_OK) out = value;
    return status;
  }
  const WrapperSettings* settings = GlobalSettings();
  if (!settings) return NVAPI_ERROR;
  out = static_cast<float>(settings->Separation);
  return NVAPI_OK;
}

NvAPI_Status ReadConvergence(float& out) {
  Guard guard(StereoStateLock());
  const StereoState& state = GetStereoState();
  if (state.stereoEnabled) {
    float value;
    NvAPI_Status status = NvAPI_Stereo_GetConvergence(state.stereoHandle, &value);
    if (status == NVAPI_OK) out = value;
    return status;
  }
  const WrapperSettings* settings = GlobalSettings();
  if (!settings) return NVAPI_ERROR;
  out = settings->Convergence;
  return NVAPI_OK;
}

NvAPI_Status ReadEyeSeparation(float& out) {
  Guard guard(StereoStateLock());
  const StereoState& state = GetStereoState();
  if (state.stereoEnabled) {
    float value;
    NvAPI_Status status = NvAPI_Stereo_GetEyeSeparation(state.stereoHandle, &value);
    if (status == NVAPI_OK) out = value;
    return status;
  }
  const WrapperSettings* settings = GlobalSettings();
  if (!settings) return NVAPI_ERROR;
  // Interaxial is copied under SettingsLock, taken while StereoStateLock is already held, then
  // scaled: an Interaxial of 65 reads as 0.065.
  int32_t interaxial;
  {
    std::lock_guard<std::mutex> settingsGuard(SettingsLock());
    interaxial = settings->Interaxial;
  }
  out = static_cast<float>(interaxial) / 1000.0f;
  return NVAPI_OK;
}

NvAPI_Status WriteSeparation(float value) {
  Guard guard(StereoStateLock());
  const StereoState& state = GetStereoState();
  // With stereo enabled only the driver is told; the settings record is left as it was.
  if (state.stereoEnabled) return NvAPI_Stereo_SetSeparation(state.stereoHandle, value);
  WrapperSettings* settings = GlobalSettings();
  if (!settings) return NVAPI_ERROR;
  // Through SeparationSettingOf, so 12.7 stores 12 and -3 stores 0.
  settings->Separation = SeparationSettingOf(value);
  return NVAPI_OK;
}

NvAPI_Status WriteConvergence(float value) {
  Guard guard(StereoStateLock());
  const StereoState& state = GetStereoState();
  if (state.stereoEnabled) return NvAPI_Stereo_SetConvergence(state.stereoHandle, value);
  WrapperSettings* settings = GlobalSettings();
  if (!settings) return NVAPI_ERROR;
  // Stored exactly as given, with no clamping, unlike separation.
  settings->Convergence = value;
  return NVAPI_OK;
}

}  // namespace sl
