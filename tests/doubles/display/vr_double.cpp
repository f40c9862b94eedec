// Test double of the VR module (Quellvista\QuellvistaVR.dll). It records each call in
// vr_calls.txt next to itself:
//   InitVrSystem
//   InitVrSubsystem W H
//   SubmitImage first=1 slices=2 WxH device=0x... context=0x...
//   RenderVr 0 0 0 1.0 1.0 -> rate=31 eyeDistance=63.9
//   IsVRSetupControls -> 0
// RenderVr hands back a rate of 31 and an eye distance of 63.9 and takes 5 ms, as a headset's
// frame pacing would. Built in variants that leave out exports (SL_OMIT_<name>).
#include <d3d11.h>

#include <cstdint>

#include "record.h"

namespace {
const wchar_t kCalls[] = L"vr_calls.txt";
}

#ifndef SL_OMIT_InitVrSystem
SL_EXPORT void InitVrSystem() { sl_double::Record(kCalls, "InitVrSystem"); }
#endif

#ifndef SL_OMIT_InitVrSubsystem
SL_EXPORT void InitVrSubsystem(int32_t width, int32_t height) {
  sl_double::Record(kCalls, "InitVrSubsystem %d %d", width, height);
}
#endif

#ifndef SL_OMIT_SubmitImage
SL_EXPORT void SubmitImage(void* eyeArray, void* device, void* context, bool first) {
  D3D11_TEXTURE2D_DESC desc = {};
  if (eyeArray) static_cast<ID3D11Texture2D*>(eyeArray)->GetDesc(&desc);
  sl_double::Record(kCalls, "SubmitImage first=%d slices=%u %ux%u device=0x%llx context=0x%llx", first ? 1 : 0,
                    desc.ArraySize, desc.Width, desc.Height,
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(device)),
                    static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(context)));
}
#endif

#ifndef SL_OMIT_IsVRSetupControls
SL_EXPORT bool IsVRSetupControls() {
  sl_double::Record(kCalls, "IsVRSetupControls -> 0");
  return false;
}
#endif

#ifndef SL_OMIT_RenderVRUI
SL_EXPORT void RenderVRUI() { sl_double::Record(kCalls, "RenderVRUI"); }
#endif

#ifndef SL_OMIT_RenderVr
SL_EXPORT void RenderVr(int32_t* rate, float* eyeDistance, int32_t a, int32_t b, bool flag, float x, float y) {
  Sleep(5);
  sl_double::Record(kCalls, "RenderVr %d %d %d %.1f %.1f in rate=%d eyeDistance=%.1f -> rate=31 eyeDistance=63.9", a,
                    b, flag ? 1 : 0, x, y, *rate, *eyeDistance);
  *rate = 31;
  *eyeDistance = 63.9f;
}
#endif

#ifndef SL_OMIT_ShutdownVrSubSystem
SL_EXPORT void ShutdownVrSubSystem() { sl_double::Record(kCalls, "ShutdownVrSubSystem"); }
#endif

#ifndef SL_OMIT_GetVRResolution
SL_EXPORT void GetVRResolution() { sl_double::Record(kCalls, "GetVRResolution"); }
#endif

#ifndef SL_OMIT_GetCustomParams
SL_EXPORT void GetCustomParams() { sl_double::Record(kCalls, "GetCustomParams"); }
#endif
