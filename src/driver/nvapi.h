/*
 * Declares NVAPI's status codes, opaque handles and the fixed-layout records the driver reads and
 * writes, plus the X-macro list SL_NVAPI_OPERATIONS, from which each operation's pointer type, id
 * and wrapper is generated. nvapi.cpp expands the same list again into a table field, a lookup
 * through the query function and a forwarding body, so the declarations here and the loader there
 * always cover the same operations. Each versioned record carries a version word built by
 * NvApiVersion from its size, and the static_asserts tie that word to the layout: a changed record
 * with an unchanged constant fails the build.
 */
#pragma once
// NVIDIA's driver interface (x64), declared from its documented ids and layouts: the records,
// the operations the library calls, and the loader behind them. nvapi64.dll is loaded at run
// time from the system directory; a missing library or operation answers
// NVAPI_NO_IMPLEMENTATION instead of crashing.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// Calling convention of every driver function pointer type and of NvApiQueryInterface; empty off
// Windows, where LoadPlatformNvApi returns null and no driver function is ever called.
#define SL_NVAPI_CALL __cdecl
#else
#define SL_NVAPI_CALL
#endif

// The COM interface of a Direct3D device, as <unknwn.h> declares it.
struct IUnknown;

namespace sl {

using NvU8 = uint8_t;
using NvU16 = uint16_t;
using NvU32 = uint32_t;
using NvS32 = int32_t;

// 0 = success; errors are negative.
using NvAPI_Status = int32_t;

// Success is exactly 0 and every error is negative, so callers may test `status != NVAPI_OK` or
// `status < 0` interchangeably.
inline constexpr NvAPI_Status NVAPI_OK = 0;
inline constexpr NvAPI_Status NVAPI_ERROR = -1;
// The forwarding wrappers in nvapi.cpp answer a library that failed to load with
// NVAPI_NO_IMPLEMENTATION, not with this code, because an unresolved table holds only null
// pointers.
inline constexpr NvAPI_Status NVAPI_LIBRARY_NOT_FOUND = -2;
// Produced by the wrappers themselves whenever an operation's pointer is null, whether the library
// is missing or the driver does not know that one id.
inline constexpr NvAPI_Status NVAPI_NO_IMPLEMENTATION = -3;
inline constexpr NvAPI_Status NVAPI_API_NOT_INITIALIZED = -4;
inline constexpr NvAPI_Status NVAPI_INVALID_ARGUMENT = -5;
inline constexpr NvAPI_Status NVAPI_NVIDIA_DEVICE_NOT_FOUND = -6;
// The DRS enumeration operations return this when an index passes the last item, so a loop over
// indices ends on it rather than treating it as a failure.
inline constexpr NvAPI_Status NVAPI_END_ENUMERATION = -7;
inline constexpr NvAPI_Status NVAPI_INVALID_HANDLE = -8;
inline constexpr NvAPI_Status NVAPI_INCOMPATIBLE_STRUCT_VERSION = -9;
inline constexpr NvAPI_Status NVAPI_HANDLE_INVALIDATED = -10;
inline constexpr NvAPI_Status NVAPI_INVALID_POINTER = -14;
inline constexpr NvAPI_Status NVAPI_EXPECTED_PHYSICAL_GPU_HANDLE = -101;
inline constexpr NvAPI_Status NVAPI_NOT_SUPPORTED = -104;
inline constexpr NvAPI_Status NVAPI_NO_ACTIVE_SLI_TOPOLOGY = -113;
inline constexpr NvAPI_Status NVAPI_FUNCTION_NOT_FOUND = -136;
inline constexpr NvAPI_Status NVAPI_INVALID_USER_PRIVILEGE = -137;
inline constexpr NvAPI_Status NVAPI_STEREO_NOT_INITIALIZED = -140;
inline constexpr NvAPI_Status NVAPI_STEREO_NOT_ENABLED = -144;
inline constexpr NvAPI_Status NVAPI_STEREO_NOT_TURNED_ON = -145;
inline constexpr NvAPI_Status NVAPI_STEREO_INVALID_DEVICE_INTERFACE = -146;
inline constexpr NvAPI_Status NVAPI_STEREO_PARAMETER_OUT_OF_RANGE = -147;
inline constexpr NvAPI_Status NVAPI_SET_NOT_ALLOWED = -158;
inline constexpr NvAPI_Status NVAPI_SETTING_NOT_FOUND = -160;
inline constexpr NvAPI_Status NVAPI_SETTING_SIZE_TOO_LARGE = -161;
inline constexpr NvAPI_Status NVAPI_TOO_MANY_SETTINGS_IN_PROFILE = -162;
inline constexpr NvAPI_Status NVAPI_PROFILE_NOT_FOUND = -163;
// CreateProfile reports this when a profile of the same name already exists in the session.
inline constexpr NvAPI_Status NVAPI_PROFILE_NAME_IN_USE = -164;
inline constexpr NvAPI_Status NVAPI_PROFILE_NAME_EMPTY = -165;
inline constexpr NvAPI_Status NVAPI_EXECUTABLE_NOT_FOUND = -166;
inline constexpr NvAPI_Status NVAPI_EXECUTABLE_ALREADY_IN_USE = -167;
inline constexpr NvAPI_Status NVAPI_MOSAIC_NOT_ACTIVE = -176;
inline constexpr NvAPI_Status NVAPI_API_IN_USE = -209;

// Opaque handles: pointer-sized values the driver hands out.
struct NvPhysicalGpu;
// Incomplete types never dereferenced here; each handle kind gets its own pointer type, so passing
// a session where a profile is expected fails to compile.
struct NvLogicalGpu;
struct NvDRSSession;
struct NvDRSProfile;
using NvPhysicalGpuHandle = NvPhysicalGpu*;
using NvLogicalGpuHandle = NvLogicalGpu*;
using NvDRSSessionHandle = NvDRSSession*;
using NvDRSProfileHandle = NvDRSProfile*;
using StereoHandle = void*;

// Sizes of caller-provided arrays: an EnumPhysicalGPUs buffer of 64 handles is 64 × 8 = 512 bytes,
// as asserted below.
inline constexpr NvU32 NVAPI_MAX_PHYSICAL_GPUS = 64;
inline constexpr NvU32 NVAPI_MAX_LOGICAL_GPUS = 64;
inline constexpr NvU32 NV_MOSAIC_MAX_DISPLAYS = 64;
inline constexpr NvU32 NVAPI_MAX_THERMAL_SENSORS_PER_GPU = 3;
inline constexpr NvU32 NVAPI_MAX_GPU_UTILIZATIONS = 8;
// Character counts, not byte counts: a short string is 64 chars, a Unicode string 2048 UTF-16
// units, which is 4096 bytes.
inline constexpr NvU32 NVAPI_SHORT_STRING_MAX = 64;
inline constexpr NvU32 NVAPI_UNICODE_STRING_MAX = 2048;
// Largest binary setting value; NVDRS_BINARY_SETTING's valueLength must not exceed it.
inline constexpr NvU32 NVAPI_BINARY_DATA_MAX = 4096;
// An all-ones pointer value the driver treats as the global profile, not an address; `inline
// const` instead of constexpr because reinterpret_cast is not allowed in a constant expression.
inline const NvDRSProfileHandle NVAPI_DRS_GLOBAL_PROFILE =
    reinterpret_cast<NvDRSProfileHandle>(~static_cast<uintptr_t>(0));

// Callers provide char[64]; the driver always NUL-terminates.
using NvAPI_ShortString = char[NVAPI_SHORT_STRING_MAX];
// UTF-16 code units, NUL-terminated inside the array.
using NvAPI_UnicodeString = NvU16[NVAPI_UNICODE_STRING_MAX];

// Enums are given an int32_t base so each is exactly the 4-byte field the driver expects, which
// the static_asserts below check.
enum NV_STEREO_DRIVER_MODE : int32_t {
  NVAPI_STEREO_DRIVER_MODE_AUTOMATIC = 0,
  NVAPI_STEREO_DRIVER_MODE_DIRECT = 2,
};

enum NV_STEREO_ACTIVE_EYE : int32_t {
  NVAPI_STEREO_EYE_RIGHT = 1,
  NVAPI_STEREO_EYE_LEFT = 2,
  NVAPI_STEREO_EYE_MONO = 3,
};

// Selects which union member of NVDRS_SETTING_V1 is meaningful: DWORD reads the u32 values, BINARY
// the binary ones, WSTRING the wide-string ones.
enum NVDRS_SETTING_TYPE : int32_t {
  NVDRS_DWORD_TYPE = 0,
  NVDRS_BINARY_TYPE = 1,
  NVDRS_STRING_TYPE = 2,
  NVDRS_WSTRING_TYPE = 3,
};

// Tells where a setting's current value comes from: the profile itself or one it falls back to.
enum NVDRS_SETTING_LOCATION : int32_t {
  NVDRS_CURRENT_PROFILE_LOCATION = 0,
  NVDRS_GLOBAL_PROFILE_LOCATION = 1,
  NVDRS_BASE_PROFILE_LOCATION = 2,
  NVDRS_DEFAULT_PROFILE_LOCATION = 3,
};

enum NV_THERMAL_CONTROLLER : int32_t {
  NVAPI_THERMAL_CONTROLLER_NONE = 0,
  NVAPI_THERMAL_CONTROLLER_GPU_INTERNAL = 1,
  NVAPI_THERMAL_CONTROLLER_UNKNOWN = -1,
};

// The -1 member keeps the enum signed; with the int32_t base it stays 4 bytes, as the 20-byte
// sensor entry requires.
enum NV_THERMAL_TARGET : int32_t {
  NVAPI_THERMAL_TARGET_NONE = 0,
  NVAPI_THERMAL_TARGET_GPU = 1,
  NVAPI_THERMAL_TARGET_MEMORY = 2,
  NVAPI_THERMAL_TARGET_ALL = 15,
  NVAPI_THERMAL_TARGET_UNKNOWN = -1,
};

// Version word of a record: its size in the low 16 bits, the version number above.
constexpr NvU32 NvApiVersion(size_t size, NvU32 version) {
  // Size must stay below 65536, or it would spill into the version bits. Example: size 68, version
  // 2 gives 0x44 | 0x20000 = 0x00020044, NV_GPU_THERMAL_SETTINGS_VER_2.
  return static_cast<NvU32>(size) | (version << 16);
}

// GPU-support bits of a profile.
inline constexpr NvU32 NVDRS_GPU_SUPPORT_GEFORCE = 1u << 0;
inline constexpr NvU32 NVDRS_GPU_SUPPORT_QUADRO = 1u << 1;
inline constexpr NvU32 NVDRS_GPU_SUPPORT_NVS = 1u << 2;

// A caller sets version to NVDRS_PROFILE_VER, and profileName when creating, before handing it to
// the driver; GetProfileInfo fills the remaining fields.
struct NVDRS_PROFILE_V1 {
  NvU32 version;
  // Starts at offset 4 and takes 4096 bytes, so gpuSupport lands at 4100.
  NvAPI_UnicodeString profileName;
  NvU32 gpuSupport;  // set by the driver
  NvU32 isPredefined;
  // numOfApps and numOfSettings give how many entries EnumApplications and EnumSettings can return
  // for this profile.
  NvU32 numOfApps;
  NvU32 numOfSettings;
};
using NVDRS_PROFILE = NVDRS_PROFILE_V1;
// 4116 bytes is 0x1014, and version 1 adds 0x10000, giving 0x00011014; asserted below.
inline constexpr NvU32 NVDRS_PROFILE_VER1 = 0x00011014;
inline constexpr NvU32 NVDRS_PROFILE_VER = NVDRS_PROFILE_VER1;

// Bits of NVDRS_APPLICATION_V4::flags.
inline constexpr NvU32 NVDRS_APPLICATION_IS_METRO = 1u << 0;
inline constexpr NvU32 NVDRS_APPLICATION_IS_COMMAND_LINE = 1u << 1;

// Five 4096-byte strings plus three words make this record 20492 bytes; its version word is 20492
// (0x500C) | 4 << 16 = 0x0004500C.
struct NVDRS_APPLICATION_V4 {
  NvU32 version;
  NvU32 isPredefined;
  // The executable name the driver matches against the running process.
  NvAPI_UnicodeString appName;
  NvAPI_UnicodeString userFriendlyName;
  NvAPI_UnicodeString launcher;
  NvAPI_UnicodeString fileInFolder;  // several names separated by ':'
  NvU32 flags;
  NvAPI_UnicodeString commandLine;  // empty unless IS_COMMAND_LINE
};
using NVDRS_APPLICATION = NVDRS_APPLICATION_V4;
inline constexpr NvU32 NVDRS_APPLICATION_VER4 = 0x0004500C;
inline constexpr NvU32 NVDRS_APPLICATION_VER = NVDRS_APPLICATION_VER4;

// Only the first valueLength bytes of valueData are meaningful; the rest of the 4096-byte array is
// padding.
struct NVDRS_BINARY_SETTING {
  NvU32 valueLength;  // bytes
  NvU8 valueData[NVAPI_BINARY_DATA_MAX];
};

// Both unions are sized by their largest member, the 4100-byte binary setting, so the predefined
// value sits at 4120, the current value at 4120 + 4100 = 8220, and the record ends at 12320.
struct NVDRS_SETTING_V1 {
  NvU32 version;
  NvAPI_UnicodeString settingName;
  NvU32 settingId;
  // The driver fills this on reads; a caller writing through SetSetting sets it to match the union
  // member it filled.
  NVDRS_SETTING_TYPE settingType;
  NVDRS_SETTING_LOCATION settingLocation;
  NvU32 isCurrentPredefined;
  NvU32 isPredefinedValid;
  union {
    NvU32 u32PredefinedValue;
    NVDRS_BINARY_SETTING binaryPredefinedValue;
    NvAPI_UnicodeString wszPredefinedValue;
  };
  union {
    NvU32 u32CurrentValue;
    NVDRS_BINARY_SETTING binaryCurrentValue;
    NvAPI_UnicodeString wszCurrentValue;
  };
};
using NVDRS_SETTING = NVDRS_SETTING_V1;
// 12320 bytes is 0x3020; with version 1 this gives 0x00013020.
inline constexpr NvU32 NVDRS_SETTING_VER1 = 0x00013020;
inline constexpr NvU32 NVDRS_SETTING_VER = NVDRS_SETTING_VER1;

// An 8-byte header plus eight 8-byte domain entries makes 72 bytes, which is 0x48 in the version
// word 0x00010048.
struct NV_GPU_DYNAMIC_PSTATES_INFO_EX {
  NvU32 version;
  NvU32 flags;  // bit 0: dynamic P-states enabled
  struct {
    NvU32 bIsPresent;  // bit 0: the domain exists
    NvU32 percentage;  // busy time in the last second; domain 0 is the graphics engine
  } utilization[NVAPI_MAX_GPU_UTILIZATIONS];
};
inline constexpr NvU32 NV_GPU_DYNAMIC_PSTATES_INFO_EX_VER = 0x00010048;

// An 8-byte header plus three 20-byte sensor entries makes 68 bytes.
struct NV_GPU_THERMAL_SETTINGS_V2 {
  NvU32 version;
  NvU32 count;
  struct {
    NV_THERMAL_CONTROLLER controller;
    NvS32 defaultMinTemp;
    NvS32 defaultMaxTemp;
    NvS32 currentTemp;
    NV_THERMAL_TARGET target;
  } sensor[NVAPI_MAX_THERMAL_SENSORS_PER_GPU];
};
using NV_GPU_THERMAL_SETTINGS = NV_GPU_THERMAL_SETTINGS_V2;
// Versions 1 and 2 share the 68-byte size and differ only in the version number in the upper half
// of the word.
inline constexpr NvU32 NV_GPU_THERMAL_SETTINGS_VER_1 = 0x00010044;
inline constexpr NvU32 NV_GPU_THERMAL_SETTINGS_VER_2 = 0x00020044;
inline constexpr NvU32 NV_GPU_THERMAL_SETTINGS_VER = NV_GPU_THERMAL_SETTINGS_VER_2;
inline constexpr NvU32 NVAPI_THERMAL_ALL_SENSORS = 15;

// Used as an array of up to NV_MOSAIC_MAX_DISPLAYS entries by
// Mosaic_GetDisplayViewportsByResolution: 64 × 16 = 1024 bytes.
struct NV_RECT {
  NvU32 left;
  NvU32 top;
  NvU32 right;
  NvU32 bottom;
};

// The driver reads these records byte for byte: any drift here is a wrong answer, not an error.
static_assert(sizeof(NvAPI_ShortString) == 64);
static_assert(sizeof(NvAPI_UnicodeString) == 4096);
static_assert(sizeof(StereoHandle) == 8 && sizeof(NvDRSSessionHandle) == 8 &&
              sizeof(NvDRSProfileHandle) == 8 && sizeof(NvPhysicalGpuHandle) == 8);
// An array the caller passes to EnumPhysicalGPUs must hold the full maximum, since the driver may
// write every slot.
static_assert(sizeof(NvPhysicalGpuHandle[NVAPI_MAX_PHYSICAL_GPUS]) == 512);
static_assert(sizeof(NV_STEREO_DRIVER_MODE) == 4 && sizeof(NV_STEREO_ACTIVE_EYE) == 4 &&
              sizeof(NVDRS_SETTING_TYPE) == 4 && sizeof(NVDRS_SETTING_LOCATION) == 4);

// 4 bytes of version + 4096 of name + four 4-byte counters = 4116, with 4-byte alignment so no
// padding is added.
static_assert(sizeof(NVDRS_PROFILE_V1) == 4116 && alignof(NVDRS_PROFILE_V1) == 4);
static_assert(offsetof(NVDRS_PROFILE_V1, profileName) == 4);
static_assert(offsetof(NVDRS_PROFILE_V1, gpuSupport) == 4100);
static_assert(offsetof(NVDRS_PROFILE_V1, isPredefined) == 4104);
static_assert(offsetof(NVDRS_PROFILE_V1, numOfApps) == 4108);
static_assert(offsetof(NVDRS_PROFILE_V1, numOfSettings) == 4112);
static_assert(NVDRS_PROFILE_VER1 == NvApiVersion(sizeof(NVDRS_PROFILE_V1), 1));

// Offsets step by 4096 from appName at 8, so a wrong string size anywhere shifts every later field
// and fails here.
static_assert(sizeof(NVDRS_APPLICATION_V4) == 20492 && alignof(NVDRS_APPLICATION_V4) == 4);
static_assert(offsetof(NVDRS_APPLICATION_V4, isPredefined) == 4);
static_assert(offsetof(NVDRS_APPLICATION_V4, appName) == 8);
static_assert(offsetof(NVDRS_APPLICATION_V4, userFriendlyName) == 4104);
static_assert(offsetof(NVDRS_APPLICATION_V4, launcher) == 8200);
static_assert(offsetof(NVDRS_APPLICATION_V4, fileInFolder) == 12296);
static_assert(offsetof(NVDRS_APPLICATION_V4, flags) == 16392);
static_assert(offsetof(NVDRS_APPLICATION_V4, commandLine) == 16396);
static_assert(NVDRS_APPLICATION_VER4 == NvApiVersion(sizeof(NVDRS_APPLICATION_V4), 4));

static_assert(sizeof(NVDRS_BINARY_SETTING) == 4100 && alignof(NVDRS_BINARY_SETTING) == 4);
static_assert(offsetof(NVDRS_BINARY_SETTING, valueData) == 4);
// Alignment 4 means the unions add no padding after the 4-byte fields, which the offset 4120
// relies on.
static_assert(sizeof(NVDRS_SETTING_V1) == 12320 && alignof(NVDRS_SETTING_V1) == 4);
static_assert(offsetof(NVDRS_SETTING_V1, settingName) == 4);
static_assert(offsetof(NVDRS_SETTING_V1, settingId) == 4100);
static_assert(offsetof(NVDRS_SETTING_V1, settingType) == 4104);
static_assert(offsetof(NVDRS_SETTING_V1, settingLocation) == 4108);
static_assert(offsetof(NVDRS_SETTING_V1, isCurrentPredefined) == 4112);
static_assert(offsetof(NVDRS_SETTING_V1, isPredefinedValid) == 4116);
static_assert(offsetof(NVDRS_SETTING_V1, u32PredefinedValue) == 4120);
static_assert(offsetof(NVDRS_SETTING_V1, binaryPredefinedValue) == 4120);
static_assert(offsetof(NVDRS_SETTING_V1, wszPredefinedValue) == 4120);
// The three current-value members overlap exactly; writing one and reading another reinterprets
// the same bytes.
static_assert(offsetof(NVDRS_SETTING_V1, u32CurrentValue) == 8220);
static_assert(offsetof(NVDRS_SETTING_V1, binaryCurrentValue) == 8220);
static_assert(offsetof(NVDRS_SETTING_V1, wszCurrentValue) == 8220);
static_assert(NVDRS_SETTING_VER1 == NvApiVersion(sizeof(NVDRS_SETTING_V1), 1));

static_assert(sizeof(NV_GPU_DYNAMIC_PSTATES_INFO_EX) == 72 && alignof(NV_GPU_DYNAMIC_PSTATES_INFO_EX) == 4);
static_assert(offsetof(NV_GPU_DYNAMIC_PSTATES_INFO_EX, utilization) == 8);
static_assert(offsetof(NV_GPU_DYNAMIC_PSTATES_INFO_EX, utilization[0].percentage) == 12);
static_assert(NV_GPU_DYNAMIC_PSTATES_INFO_EX_VER == NvApiVersion(sizeof(NV_GPU_DYNAMIC_PSTATES_INFO_EX), 1));

static_assert(sizeof(NV_GPU_THERMAL_SETTINGS_V2) == 68 && alignof(NV_GPU_THERMAL_SETTINGS_V2) == 4);
// Five 4-byte fields per sensor; any change to the sensor struct breaks the 68-byte total.
static_assert(sizeof(NV_GPU_THERMAL_SETTINGS_V2::sensor[0]) == 20);
static_assert(offsetof(NV_GPU_THERMAL_SETTINGS_V2, sensor) == 8);
static_assert(offsetof(NV_GPU_THERMAL_SETTINGS_V2, sensor[0].currentTemp) == 20);
static_assert(NV_GPU_THERMAL_SETTINGS_VER_2 == NvApiVersion(sizeof(NV_GPU_THERMAL_SETTINGS_V2), 2));
// The same struct answers both version words, so a caller can ask for either layout number without
// a second type.
static_assert(NV_GPU_THERMAL_SETTINGS_VER_1 == NvApiVersion(sizeof(NV_GPU_THERMAL_SETTINGS_V2), 1));

static_assert(sizeof(NV_RECT) == 16 && alignof(NV_RECT) == 4);
static_assert(sizeof(NV_RECT[NV_MOSAIC_MAX_DISPLAYS]) == 1024);

// Every operation the library uses: name, interface id, parameters, and the same parameters as
// call arguments. One line here declares the operation, its pointer type and its id, and has it
// resolved, cached and forwarded by the loader.
#define SL_NVAPI_OPERATIONS(X)                                                                     \
  X(NvAPI_Initialize, 0x0150E828, (), ())                                                          \
  X(NvAPI_Unload, 0xD22BDD7E, (), ())                                                              \
  X(NvAPI_GetErrorMessage, 0x6C2D048C, (NvAPI_Status status, char* text), (status, text))          \
  X(NvAPI_EnumPhysicalGPUs, 0xE5AC921F, (NvPhysicalGpuHandle* handles, NvU32* count),              \
    (handles, count))                                                                              \
  X(NvAPI_EnumLogicalGPUs, 0x48B3EA59, (NvLogicalGpuHandle* handles, NvU32* count),                \
    (handles, count))                                                                              \
  X(NvAPI_GPU_GetFullName, 0xCEEE8E9F, (NvPhysicalGpuHandle gpu, char* name), (gpu, name))         \
  X(NvAPI_GPU_GetDynamicPstatesInfoEx, 0x60DED2ED,                                                 \
    (NvPhysicalGpuHandle gpu, NV_GPU_DYNAMIC_PSTATES_INFO_EX* info), (gpu, info))                  \
  X(NvAPI_GPU_GetThermalSettings, 0xE3640A56,                                                      \
    (NvPhysicalGpuHandle gpu, NvU32 sensorIndex, NV_GPU_THERMAL_SETTINGS* settings),               \
    (gpu, sensorIndex, settings))                                                                  \
  X(NvAPI_DISP_GetGDIPrimaryDisplayId, 0x1E9D8A31, (NvU32* displayId), (displayId))                \
  X(NvAPI_Mosaic_GetDisplayViewportsByResolution, 0xDC6DC8D3,                                      \
    (NvU32 displayId, NvU32 srcWidth, NvU32 srcHeight, NV_RECT* viewports, NvU8* bezelCorrected),  \
    (displayId, srcWidth, srcHeight, viewports, bezelCorrected))                                   \
  X(NvAPI_Stereo_SetDriverMode, 0x5E8F0BEC, (NV_STEREO_DRIVER_MODE mode), (mode))                  \
  X(NvAPI_Stereo_IsEnabled, 0x348FF8E1, (NvU8* isEnabled), (isEnabled))                            \
  X(NvAPI_Stereo_CreateHandleFromIUnknown, 0xAC7E37F4, (IUnknown* device, StereoHandle* handle),   \
    (device, handle))                                                                              \
  X(NvAPI_Stereo_DestroyHandle, 0x3A153134, (StereoHandle handle), (handle))                       \
  X(NvAPI_Stereo_Activate, 0xF6A1AD68, (StereoHandle handle), (handle))                            \
  X(NvAPI_Stereo_Deactivate, 0x2D68DE96, (StereoHandle handle), (handle))                          \
  X(NvAPI_Stereo_IsActivated, 0x1FB0BC30, (StereoHandle handle, NvU8* isOn), (handle, isOn))       \
  X(NvAPI_Stereo_GetSeparation, 0x451F2134, (StereoHandle handle, float* percent),                 \
    (handle, percent))                                                                             \
  X(NvAPI_Stereo_SetSeparation, 0x5C069FA3, (StereoHandle handle, float percent),                  \
    (handle, percent))                                                                             \
  X(NvAPI_Stereo_GetConvergence, 0x4AB00934, (StereoHandle handle, float* convergence),            \
    (handle, convergence))                                                                         \
  X(NvAPI_Stereo_SetConvergence, 0x3DD6B54B, (StereoHandle handle, float convergence),             \
    (handle, convergence))                                                                         \
  X(NvAPI_Stereo_GetEyeSeparation, 0xCE653127, (StereoHandle handle, float* separation),           \
    (handle, separation))                                                                          \
  X(NvAPI_Stereo_SetActiveEye, 0x96EEA9F8, (StereoHandle handle, NV_STEREO_ACTIVE_EYE eye),        \
    (handle, eye))                                                                                 \
  X(NvAPI_DRS_CreateSession, 0x0694D52E, (NvDRSSessionHandle* session), (session))                 \
  X(NvAPI_DRS_LoadSettings, 0x375DBD6B, (NvDRSSessionHandle session), (session))                   \
  X(NvAPI_DRS_SaveSettings, 0xFCBC7E14, (NvDRSSessionHandle session), (session))                   \
  X(NvAPI_DRS_DestroySession, 0xDAD9CFF8, (NvDRSSessionHandle session), (session))                 \
  X(NvAPI_DRS_EnumProfiles, 0xBC371EE0,                                                            \
    (NvDRSSessionHandle session, NvU32 index, NvDRSProfileHandle* profile),                        \
    (session, index, profile))                                                                     \
  X(NvAPI_DRS_GetProfileInfo, 0x61CD6FD6,                                                          \
    (NvDRSSessionHandle session, NvDRSProfileHandle profile, NVDRS_PROFILE* info),                 \
    (session, profile, info))                                                                      \
  X(NvAPI_DRS_EnumApplications, 0x7FA2173A,                                                        \
    (NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32 startIndex, NvU32* count,       \
     NVDRS_APPLICATION* applications),                                                             \
    (session, profile, startIndex, count, applications))                                           \
  X(NvAPI_DRS_EnumSettings, 0xAE3039DA,                                                            \
    (NvDRSSessionHandle session, NvDRSProfileHandle profile, NvU32 startIndex, NvU32* count,       \
     NVDRS_SETTING* settings),                                                                     \
    (session, profile, startIndex, count, settings))                                               \
  X(NvAPI_DRS_CreateProfile, 0xCC176068,                                                           \
    (NvDRSSessionHandle session, NVDRS_PROFILE* info, NvDRSProfileHandle* profile),                \
    (session, info, profile))                                                                      \
  X(NvAPI_DRS_CreateApplication, 0x4347A9DE,                                                       \
    (NvDRSSessionHandle session, NvDRSProfileHandle profile, NVDRS_APPLICATION* application),      \
    (session, profile, application))                                                               \
  X(NvAPI_DRS_DeleteProfile, 0x17093206, (NvDRSSessionHandle session, NvDRSProfileHandle profile), \
    (session, profile))                                                                            \
  X(NvAPI_DRS_SetSetting, 0x577DD202,                                                              \
    (NvDRSSessionHandle session, NvDRSProfileHandle profile, NVDRS_SETTING* setting),              \
    (session, profile, setting))

// For each operation: `NvAPI_X_t` (the driver's function type), `NvAPI_X_Id` (its interface
// id) and `NvAPI_X(...)`, which calls the driver or returns NVAPI_NO_IMPLEMENTATION.
#define SL_NVAPI_DECLARE(name, id, params, args)       \
  using name##_t = NvAPI_Status(SL_NVAPI_CALL*) params; \
  inline constexpr NvU32 name##_Id = id;                \
  NvAPI_Status name params;
// Each wrapper declared here is defined in nvapi.cpp; its first call loads and resolves the
// library under a double-checked lock, and each later call reads the cached table without locking.
SL_NVAPI_OPERATIONS(SL_NVAPI_DECLARE)
#undef SL_NVAPI_DECLARE

// The driver's one export: interface id in, function (or null) out.
using NvApiQueryInterface = void*(SL_NVAPI_CALL*)(NvU32 id);

// The first NvAPI_* call loads nvapi64.dll from the system directory (never from the game's
// folder or the working directory), looks up its nvapi_QueryInterface and resolves every
// operation once. BindNvApi resolves them through `query` instead (null: no driver), for
// tests. ResetNvApi forgets the operations and releases the library; the next call loads it
// again. Neither may run while other threads call NVAPI.
void BindNvApi(NvApiQueryInterface query);
// Clears the table and the bound flag under the mutex, then calls ReleasePlatformNvApi.
void ResetNvApi();

// The platform's side: nvapi_QueryInterface of the system's nvapi64.dll, or null (always null
// off Windows). ReleasePlatformNvApi frees what the last load took.
NvApiQueryInterface LoadPlatformNvApi();
// Called by ResetNvApi only after the table no longer holds the library's pointers; off Windows it
// does nothing.
void ReleasePlatformNvApi();

// Logs " NVAPI error: <the driver's text for status>\n".
void LogNvapiError(NvAPI_Status status);

}  // namespace sl
