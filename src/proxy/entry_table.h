#pragma once
// SystemEntryTable: the system library's function for each export, in export order.
// The library's own OpenGL work calls through it, never through its own exports.

#include <cstdint>

#include "system_entry_table.h"  // generated: enum class Export, kExportCount

#ifdef _WIN32
#define SL_APIENTRY __stdcall
#else
#define SL_APIENTRY
#endif

// Target of every entry the system library did not supply: does nothing and returns 0, so an
// unresolved export can never jump to null. Any argument list is fine: the caller cleans up.
extern "C" intptr_t SL_APIENTRY sl_UnresolvedEntry();

extern "C" void* SystemEntryTable[sl::kExportCount];

namespace sl {

extern const char* const kExportNames[kExportCount];

// Signatures of the system functions the library calls itself (GL types spelt out so this
// header needs no GL or Windows header).
namespace sig {
using glGetError = unsigned(SL_APIENTRY*)();
using glScissor = void(SL_APIENTRY*)(int, int, int, int);
using glDrawArrays = void(SL_APIENTRY*)(unsigned, int, int);
using glDrawElements = void(SL_APIENTRY*)(unsigned, int, unsigned, const void*);
using glMatrixMode = void(SL_APIENTRY*)(unsigned);
using wglGetProcAddress = void*(SL_APIENTRY*)(const char*);
using wglSwapBuffers = int(SL_APIENTRY*)(void*);
using wglSwapLayerBuffers = int(SL_APIENTRY*)(void*, unsigned);

// State queries and state setters (exports).
using glGetIntegerv = void(SL_APIENTRY*)(unsigned, int*);
using glGetBooleanv = void(SL_APIENTRY*)(unsigned, unsigned char*);
using glIsEnabled = unsigned char(SL_APIENTRY*)(unsigned);
using glGetString = const unsigned char*(SL_APIENTRY*)(unsigned);
using glEnable = void(SL_APIENTRY*)(unsigned);
using glDisable = void(SL_APIENTRY*)(unsigned);
using glBindTexture = void(SL_APIENTRY*)(unsigned, unsigned);
using glViewport = void(SL_APIENTRY*)(int, int, int, int);
using glBlendFunc = void(SL_APIENTRY*)(unsigned, unsigned);
using glDepthMask = void(SL_APIENTRY*)(unsigned char);
using glDepthFunc = void(SL_APIENTRY*)(unsigned);
using glStencilFunc = void(SL_APIENTRY*)(unsigned, int, unsigned);
using glStencilOp = void(SL_APIENTRY*)(unsigned, unsigned, unsigned);
using glStencilMask = void(SL_APIENTRY*)(unsigned);
using glPolygonMode = void(SL_APIENTRY*)(unsigned, unsigned);
using glFrontFace = void(SL_APIENTRY*)(unsigned);
using glCullFace = void(SL_APIENTRY*)(unsigned);
using glColorMask = void(SL_APIENTRY*)(unsigned char, unsigned char, unsigned char, unsigned char);
using glDrawBuffer = void(SL_APIENTRY*)(unsigned);
using glGetFloatv = void(SL_APIENTRY*)(unsigned, float*);
using glLoadMatrixf = void(SL_APIENTRY*)(const float*);

// Later functions, reached through the extension loader or the interception slots.
using glGetStringi = const unsigned char*(SL_APIENTRY*)(unsigned, unsigned);
using glActiveTexture = void(SL_APIENTRY*)(unsigned);
using glBindSampler = void(SL_APIENTRY*)(unsigned, unsigned);
using glBindVertexArray = void(SL_APIENTRY*)(unsigned);
using glBindBuffer = void(SL_APIENTRY*)(unsigned, unsigned);
using glUseProgram = void(SL_APIENTRY*)(unsigned);
using glBlendEquationSeparate = void(SL_APIENTRY*)(unsigned, unsigned);
using glBindFramebuffer = void(SL_APIENTRY*)(unsigned, unsigned);
using glDrawBuffers = void(SL_APIENTRY*)(int, const unsigned*);
using wglGetExtensionsStringARB = const char*(SL_APIENTRY*)(void*);
}  // namespace sig

inline void*& EntryOf(Export e) { return SystemEntryTable[static_cast<int>(e)]; }
inline bool IsResolved(Export e) {
  return EntryOf(e) != reinterpret_cast<void*>(&sl_UnresolvedEntry);
}
// Puts every entry back to sl_UnresolvedEntry (tests, and the detach after unloading).
void ResetSystemEntryTable();

}  // namespace sl

// SYSTEM_GL(glGetError)() calls the system function of that export with its signature.
#define SYSTEM_GL(name) (reinterpret_cast<::sl::sig::name>(::sl::EntryOf(::sl::Export::name)))

namespace sl {
// Some drivers answer wglGetProcAddress with 1, 2, 3 or -1 for a name they lack: none of
// these is a function, and every lookup the library keeps treats them as null.
inline bool IsFunctionAddress(const void* address) {
  const intptr_t value = reinterpret_cast<intptr_t>(address);
  return !(value >= 0 && value <= 3) && value != -1;
}
// The system wglGetProcAddress for the library's own use: null for every junk answer.
inline void* SystemProcAddress(const char* name) {
  void* address = SYSTEM_GL(wglGetProcAddress)(name);
  return IsFunctionAddress(address) ? address : nullptr;
}
}  // namespace sl
