// Test double of NVIDIA's nvapi64.dll: a stereo-capable driver whose state lives in a text file
// (double_state.h). Installed into a test's own Wine prefix's system32, where the library looks
// for the real one. This file holds the export, the general, GPU, display and stereo
// operations; drs_double.cpp the driver settings store.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "double_state.h"

namespace sl::nvapi_double {
namespace {

// Builds a handle as the integer `kind` plus `serial`, so each kind of handle gets its own block
// of values; with base K, serial 3 becomes the value K+3, and SerialOf turns it back into 3.
template <typename Handle>
Handle MakeHandle(uintptr_t kind, NvU32 serial) {
  return reinterpret_cast<Handle>(kind + serial);
}

// The serial number of a handle of `kind`, or -1 for any other value.
template <typename Handle>
long long SerialOf(Handle handle, uintptr_t kind) {
  uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  // The block is 0x01000000 values wide. A handle of one kind reads as a serial of another kind
  // only if the two `kind` bases lie closer together than that.
  if (value < kind || value >= kind + 0x01000000) return -1;
  return static_cast<long long>(value - kind);
}

// A physical GPU handle is valid while its serial is below state.physicalGpus. The enumeration
// hands out serials 0 to count-1, so with physicalGpus 2 the values base+0 and base+1 pass and
// base+2 does not.
bool IsPhysicalGpu(const State& state, NvPhysicalGpuHandle gpu) {
  long long serial = SerialOf(gpu, kPhysicalGpuHandles);
  return serial >= 0 && serial < state.physicalGpus;
}

// Serial 0 never counts as live. A serial is live only while it sits in state.stereoHandles, so a
// destroyed handle fails every later stereo call.
bool IsLiveStereoHandle(const State& state, StereoHandle handle) {
  long long serial = SerialOf(handle, kStereoHandles);
  return serial > 0 && state.stereoHandles.count(static_cast<NvU32>(serial)) != 0;
}

// Maps the statuses this double returns to their enumerator names. Any other value falls through
// to the nullptr below, and GetErrorMessage turns that into a numeric message.
const char* StatusName(NvAPI_Status status) {
  switch (status) {
    case NVAPI_OK: return "NVAPI_OK";
    case NVAPI_ERROR: return "NVAPI_ERROR";
    case NVAPI_NO_IMPLEMENTATION: return "NVAPI_NO_IMPLEMENTATION";
    case NVAPI_API_NOT_INITIALIZED: return "NVAPI_API_NOT_INITIALIZED";
    case NVAPI_INVALID_ARGUMENT: return "NVAPI_INVALID_ARGUMENT";
    case NVAPI_NVIDIA_DEVICE_NOT_FOUND: return "NVAPI_NVIDIA_DEVICE_NOT_FOUND";
    case NVAPI_END_ENUMERATION: return "NVAPI_END_ENUMERATION";
    case NVAPI_INVALID_HANDLE: return "NVAPI_INVALID_HANDLE";
    case NVAPI_INCOMPATIBLE_STRUCT_VERSION: return "NVAPI_INCOMPATIBLE_STRUCT_VERSION";
    case NVAPI_EXPECTED_PHYSICAL_GPU_HANDLE: return "NVAPI_EXPECTED_PHYSICAL_GPU_HANDLE";
    case NVAPI_STEREO_NOT_ENABLED: return "NVAPI_STEREO_NOT_ENABLED";
    case NVAPI_STEREO_INVALID_DEVICE_INTERFACE: return "NVAPI_STEREO_INVALID_DEVICE_INTERFACE";
    case NVAPI_STEREO_PARAMETER_OUT_OF_RANGE: return "NVAPI_STEREO_PARAMETER_OUT_OF_RANGE";
    case NVAPI_SET_NOT_ALLOWED: return "NVAPI_SET_NOT_ALLOWED";
    case NVAPI_SETTING_NOT_FOUND: return "NVAPI_SETTING_NOT_FOUND";
    case NVAPI_SETTING_SIZE_TOO_LARGE: return "NVAPI_SETTING_SIZE_TOO_LARGE";
    case NVAPI_PROFILE_NOT_FOUND: return "NVAPI_PROFILE_NOT_FOUND";
    case NVAPI_PROFILE_NAME_IN_USE: return "NVAPI_PROFILE_NAME_IN_USE";
    case NVAPI_PROFILE_NAME_EMPTY: return "NVAPI_PROFILE_NAME_EMPTY";
    case NVAPI_EXECUTABLE_ALREADY_IN_USE: return "NVAPI_EXECUTABLE_ALREADY_IN_USE";
    case NVAPI_MOSAIC_NOT_ACTIVE: return "NVAPI_MOSAIC_NOT_ACTIVE";
  }
  return nullptr;
}

// The stereo calls on a handle: -146 for a handle this process does not hold.
NvAPI_Status OnStereoHandle(const char* operation, StereoHandle handle,
                            const std::function<NvAPI_Status(State&)>& body) {
  // The handle is checked inside the same Run body as the operation, against the same State, so
  // `body` runs only when the handle is live at that moment.
  return Run(operation, true, [&](State& state) {
    if (!IsLiveStereoHandle(state, handle)) return NVAPI_STEREO_INVALID_DEVICE_INTERFACE;
    return body(state);
  });
}

}  // namespace

// ---- General -------------------------------------------------------------------------------

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Initialize() {
  // Counts initializations in state.references. Unload takes one away again; neither call ever
  // fails on the count.
  return Run("NvAPI_Initialize", false, [](State& state) {
    ++state.references;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Unload() {
  return Run("NvAPI_Unload", true, [](State& state) {
    --state.references;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_GetErrorMessage(NvAPI_Status status, char* text) {
  return Run("NvAPI_GetErrorMessage", false, [&](State&) {
    // A null buffer is refused. Otherwise snprintf cuts the output to NVAPI_SHORT_STRING_MAX
    // bytes, terminator included.
    if (!text) return NVAPI_INVALID_ARGUMENT;
    const char* name = StatusName(status);
    // A listed status prints its name, so NVAPI_OK prints "NVAPI_OK". An unlisted value such as 5
    // prints "NVAPI status 5".
    if (name) std::snprintf(text, NVAPI_SHORT_STRING_MAX, "%s", name);
    else std::snprintf(text, NVAPI_SHORT_STRING_MAX, "NVAPI status %d", static_cast<int>(status));
    return NVAPI_OK;
  });
}

// ---- GPUs ----------------------------------------------------------------------------------

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_EnumPhysicalGPUs(NvPhysicalGpuHandle* handles, NvU32* count) {
  return Run("NvAPI_EnumPhysicalGPUs", true, [&](State& state) {
    // Both outputs must be non-null. With zero configured GPUs the call answers
    // NVAPI_NVIDIA_DEVICE_NOT_FOUND and writes neither output.
    if (!handles || !count) return NVAPI_INVALID_ARGUMENT;
    if (state.physicalGpus == 0) return NVAPI_NVIDIA_DEVICE_NOT_FOUND;
    *count = std::min(state.physicalGpus, NVAPI_MAX_PHYSICAL_GPUS);
    // The count is clamped to NVAPI_MAX_PHYSICAL_GPUS, so a caller array of that size is never
    // overrun. Serials start at 0.
    for (NvU32 i = 0; i < *count; ++i) handles[i] = MakeHandle<NvPhysicalGpuHandle>(kPhysicalGpuHandles, i);
    return NVAPI_OK;
  });
}

// Works the same way as the physical enumeration, over state.logicalGpus and the logical handle
// block. No operation in this file takes a logical handle back.
NvAPI_Status SL_NVAPI_CALL Double_NvAPI_EnumLogicalGPUs(NvLogicalGpuHandle* handles, NvU32* count) {
  return Run("NvAPI_EnumLogicalGPUs", true, [&](State& state) {
    if (!handles || !count) return NVAPI_INVALID_ARGUMENT;
    if (state.logicalGpus == 0) return NVAPI_NVIDIA_DEVICE_NOT_FOUND;
    *count = std::min(state.logicalGpus, NVAPI_MAX_LOGICAL_GPUS);
    for (NvU32 i = 0; i < *count; ++i) handles[i] = MakeHandle<NvLogicalGpuHandle>(kLogicalGpuHandles, i);
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_GPU_GetFullName(NvPhysicalGpuHandle gpu, char* name) {
  return Run("NvAPI_GPU_GetFullName", true, [&](State& state) {
    // The handle is checked before the buffer, so a bad handle with a null buffer still reports
    // EXPECTED_PHYSICAL_GPU_HANDLE.
    if (!IsPhysicalGpu(state, gpu)) return NVAPI_EXPECTED_PHYSICAL_GPU_HANDLE;
    if (!name) return NVAPI_INVALID_ARGUMENT;
    // The configured name is cut to NVAPI_SHORT_STRING_MAX bytes, terminator included.
    std::snprintf(name, NVAPI_SHORT_STRING_MAX, "%s", state.gpuName.c_str());
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_GPU_GetDynamicPstatesInfoEx(NvPhysicalGpuHandle gpu,
                                                                   NV_GPU_DYNAMIC_PSTATES_INFO_EX* info) {
  return Run("NvAPI_GPU_GetDynamicPstatesInfoEx", true, [&](State& state) {
    if (!IsPhysicalGpu(state, gpu)) return NVAPI_EXPECTED_PHYSICAL_GPU_HANDLE;
    if (!info) return NVAPI_INVALID_ARGUMENT;
    // The caller must set info->version to NV_GPU_DYNAMIC_PSTATES_INFO_EX_VER. Any other version
    // is refused before anything is written.
    if (info->version != NV_GPU_DYNAMIC_PSTATES_INFO_EX_VER) return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    info->flags = 1;
    for (NvU32 i = 0; i < NVAPI_MAX_GPU_UTILIZATIONS; ++i) {
      info->utilization[i].bIsPresent = i < 4 ? 1 : 0;  // graphics, frame buffer, video, bus
      info->utilization[i].percentage = 0;
    }
    // Only the first domain carries a value, state.gpuUsage. The other three present domains
    // report 0 percent.
    info->utilization[0].percentage = state.gpuUsage;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_GPU_GetThermalSettings(NvPhysicalGpuHandle gpu, NvU32 sensorIndex,
                                                              NV_GPU_THERMAL_SETTINGS* settings) {
  return Run("NvAPI_GPU_GetThermalSettings", true, [&](State& state) {
    if (!IsPhysicalGpu(state, gpu)) return NVAPI_EXPECTED_PHYSICAL_GPU_HANDLE;
    if (!settings) return NVAPI_INVALID_ARGUMENT;
    // Both thermal struct versions are accepted, and the struct is filled the same way for each.
    if (settings->version != NV_GPU_THERMAL_SETTINGS_VER_2 && settings->version != NV_GPU_THERMAL_SETTINGS_VER_1) {
      return NVAPI_INCOMPATIBLE_STRUCT_VERSION;
    }
    if (sensorIndex != 0 && sensorIndex != NVAPI_THERMAL_ALL_SENSORS) return NVAPI_INVALID_ARGUMENT;  // one sensor
    // The version is saved around the memset, so the struct keeps the tag the caller gave and
    // every field not set below reads 0.
    NvU32 version = settings->version;
    std::memset(settings, 0, sizeof *settings);
    settings->version = version;
    // Reports a single internal sensor with range 0..127; its current temperature comes from
    // state.gpuTemperature.
    settings->count = 1;
    settings->sensor[0].controller = NVAPI_THERMAL_CONTROLLER_GPU_INTERNAL;
    settings->sensor[0].defaultMinTemp = 0;
    settings->sensor[0].defaultMaxTemp = 127;
    settings->sensor[0].currentTemp = state.gpuTemperature;
    settings->sensor[0].target = NVAPI_THERMAL_TARGET_GPU;
    return NVAPI_OK;
  });
}

// ---- Displays ------------------------------------------------------------------------------

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_DISP_GetGDIPrimaryDisplayId(NvU32* displayId) {
  return Run("NvAPI_DISP_GetGDIPrimaryDisplayId", true, [&](State& state) {
    if (!displayId) return NVAPI_INVALID_ARGUMENT;
    // A primaryDisplayId of 0 is read as "no display", and the caller's output is left untouched.
    if (state.primaryDisplayId == 0) return NVAPI_NVIDIA_DEVICE_NOT_FOUND;
    *displayId = state.primaryDisplayId;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Mosaic_GetDisplayViewportsByResolution(
    NvU32 displayId, NvU32 srcWidth, NvU32 srcHeight, NV_RECT* viewports, NvU8* bezelCorrected) {
  return Run("NvAPI_Mosaic_GetDisplayViewportsByResolution", true, [&](State& state) {
    // Only the primary display's id is accepted. With no primary display every id is refused,
    // including 0.
    if (!viewports || state.primaryDisplayId == 0 || displayId != state.primaryDisplayId) {
      return NVAPI_INVALID_ARGUMENT;
    }
    // The requested size is stored before the surround check, so a test can see what was asked
    // even when the call answers NVAPI_MOSAIC_NOT_ACTIVE.
    state.queriedWidth = srcWidth;
    state.queriedHeight = srcHeight;
    if (!state.surround) return NVAPI_MOSAIC_NOT_ACTIVE;
    // The whole NV_MOSAIC_MAX_DISPLAYS array is cleared first, so the caller's array must hold
    // that many entries. Slots past the configured viewports read as all-zero rectangles.
    std::memset(viewports, 0, sizeof(NV_RECT) * NV_MOSAIC_MAX_DISPLAYS);
    // With no configured viewports, one viewport covers the whole source: 3840x1080 gives {0, 0,
    // 3840, 1080}. Otherwise the configured ones are copied, NV_MOSAIC_MAX_DISPLAYS at most.
    if (state.viewports.empty()) {
      viewports[0] = NV_RECT{0, 0, srcWidth, srcHeight};
    } else {
      for (size_t i = 0; i < state.viewports.size() && i < NV_MOSAIC_MAX_DISPLAYS; ++i) viewports[i] = state.viewports[i];
    }
    // bezelCorrected is optional and always reports 0 when given.
    if (bezelCorrected) *bezelCorrected = 0;
    return NVAPI_OK;
  });
}

// ---- Stereo --------------------------------------------------------------------------------

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_SetDriverMode(NV_STEREO_DRIVER_MODE mode) {
  return Run("NvAPI_Stereo_SetDriverMode", true, [&](State& state) {
    // Only AUTOMATIC and DIRECT are accepted. The stored mode later decides whether SetActiveEye
    // is allowed.
    if (mode != NVAPI_STEREO_DRIVER_MODE_AUTOMATIC && mode != NVAPI_STEREO_DRIVER_MODE_DIRECT) {
      return NVAPI_INVALID_ARGUMENT;
    }
    state.driverMode = mode;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_IsEnabled(NvU8* isEnabled) {
  return Run("NvAPI_Stereo_IsEnabled", true, [&](State& state) {
    if (!isEnabled) return NVAPI_INVALID_ARGUMENT;
    *isEnabled = state.stereoEnabled ? 1 : 0;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_CreateHandleFromIUnknown(IUnknown* device, StereoHandle* handle) {
  return Run("NvAPI_Stereo_CreateHandleFromIUnknown", true, [&](State& state) {
    if (!device || !handle) return NVAPI_INVALID_ARGUMENT;
    // With stereo off, no handle is made and nextStereoHandle does not move. `device` is only
    // checked for null.
    if (!state.stereoEnabled) return NVAPI_STEREO_NOT_ENABLED;
    // Each new handle takes the next value of state.nextStereoHandle and stays in stereoHandles
    // until DestroyHandle erases it.
    NvU32 serial = state.nextStereoHandle++;
    state.stereoHandles.insert(serial);
    *handle = MakeHandle<StereoHandle>(kStereoHandles, serial);
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_DestroyHandle(StereoHandle handle) {
  return OnStereoHandle("NvAPI_Stereo_DestroyHandle", handle, [&](State& state) {
    // OnStereoHandle has already proved the serial live, so SerialOf's result here is a valid
    // non-negative serial.
    state.stereoHandles.erase(static_cast<NvU32>(SerialOf(handle, kStereoHandles)));
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_Activate(StereoHandle handle) {
  return OnStereoHandle("NvAPI_Stereo_Activate", handle, [](State& state) {
    // Activate and Deactivate set one flag shared by all handles, so IsActivated on any live
    // handle reads the last change made through any of them.
    if (!state.stereoEnabled) return NVAPI_STEREO_NOT_ENABLED;
    state.activated = true;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_Deactivate(StereoHandle handle) {
  return OnStereoHandle("NvAPI_Stereo_Deactivate", handle, [](State& state) {
    if (!state.stereoEnabled) return NVAPI_STEREO_NOT_ENABLED;
    state.activated = false;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_IsActivated(StereoHandle handle, NvU8* isOn) {
  return OnStereoHandle("NvAPI_Stereo_IsActivated", handle, [&](State& state) {
    if (!isOn) return NVAPI_INVALID_ARGUMENT;
    *isOn = state.activated ? 1 : 0;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_GetSeparation(StereoHandle handle, float* percent) {
  return OnStereoHandle("NvAPI_Stereo_GetSeparation", handle, [&](State& state) {
    // Separation is also shared state, so a value set through one handle is read back through
    // every other handle.
    if (!percent) return NVAPI_INVALID_ARGUMENT;
    *percent = state.separation;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_SetSeparation(StereoHandle handle, float percent) {
  return OnStereoHandle("NvAPI_Stereo_SetSeparation", handle, [&](State& state) {
    // The range test is negated so that a NaN, which fails every comparison, is refused too. Both
    // 0 and 100 are inside the range.
    if (!(percent >= 0.0f && percent <= 100.0f)) return NVAPI_STEREO_PARAMETER_OUT_OF_RANGE;
    state.separation = percent;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_GetConvergence(StereoHandle handle, float* convergence) {
  return OnStereoHandle("NvAPI_Stereo_GetConvergence", handle, [&](State& state) {
    if (!convergence) return NVAPI_INVALID_ARGUMENT;
    *convergence = state.convergence;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_SetConvergence(StereoHandle handle, float convergence) {
  return OnStereoHandle("NvAPI_Stereo_SetConvergence", handle, [&](State& state) {
    // Convergence is stored as given, without a range check.
    state.convergence = convergence;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_GetEyeSeparation(StereoHandle handle, float* separation) {
  return OnStereoHandle("NvAPI_Stereo_GetEyeSeparation", handle, [&](State& state) {
    if (!separation) return NVAPI_INVALID_ARGUMENT;
    *separation = state.eyeSeparation;
    return NVAPI_OK;
  });
}

NvAPI_Status SL_NVAPI_CALL Double_NvAPI_Stereo_SetActiveEye(StereoHandle handle, NV_STEREO_ACTIVE_EYE eye) {
  return OnStereoHandle("NvAPI_Stereo_SetActiveEye", handle, [&](State& state) {
    // The mode is checked before the eye value, so a bad eye in automatic mode reports
    // NVAPI_SET_NOT_ALLOWED.
    if (state.driverMode != NVAPI_STEREO_DRIVER_MODE_DIRECT) return NVAPI_SET_NOT_ALLOWED;
    if (eye != NVAPI_STEREO_EYE_LEFT && eye != NVAPI_STEREO_EYE_RIGHT && eye != NVAPI_STEREO_EYE_MONO) {
      return NVAPI_INVALID_ARGUMENT;
    }
    // Each accepted eye is appended, so activeEyes keeps every call in order rather than only the
    // latest eye.
    state.activeEyes.push_back(eye);
    return NVAPI_OK;
  });
}

}  // namespace sl::nvapi_double

// The one export. Unknown ids, and operations the state file lists as missing, answer null.
extern "C" void* SL_NVAPI_CALL nvapi_QueryInterface(sl::NvU32 id) {
  using namespace sl;
  using namespace sl::nvapi_double;
  // Any exception while matching ends at the nullptr below, the same answer an unknown id gets.
  try {
// Expanded once per entry of SL_NVAPI_OPERATIONS. A matching name##_Id returns Double_##name, cast
// through name##_t so its signature must fit that operation's type, or nullptr when IsServed
// refuses the name.
#define SL_DOUBLE_SERVE(name, interfaceId, params, args)                       \
  if (id == name##_Id) {                                                         \
    return IsServed(#name) ? reinterpret_cast<void*>(static_cast<name##_t>(&Double_##name)) : nullptr; \
  }
    SL_NVAPI_OPERATIONS(SL_DOUBLE_SERVE)
#undef SL_DOUBLE_SERVE
  } catch (...) {
  }
  // Reached for any id that no entry matched.
  return nullptr;
}
