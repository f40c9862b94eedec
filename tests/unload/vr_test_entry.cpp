// The one export the unload test's build of the library adds: the VR module's load and the VR
// thread's start, as a presenter creation in RenderMode 1 makes them (the real path needs
// WGL_NV_DX_interop, which Wine does not offer).
#include "present/display_modules.h"

extern "C" __declspec(dllexport) void StereoloomTestStartVr() {
  try {
    sl::LoadVrModule();
    sl::StartVrThread();
  } catch (...) {
  }
}
