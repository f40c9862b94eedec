// The extension loader's second lookup step on Windows. Kept apart from gl_loader.cpp, which
// calls this library's own wglGetProcAddress, declared differently in <windows.h>.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "gl/gl_loader.h"

namespace sl {

void* PlatformModuleProcAddress(const char* name) {
  HMODULE module = GetModuleHandleA("OpenGL32.dll");
  return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

}  // namespace sl
