#include "depth3d/depth3d_gl.h"

#include "proxy/interception.h"

namespace sl {
namespace {

const Depth3DGL* testTable = nullptr;

template <typename F>
void Fill(F& function, void* address) {
  if (!function) function = reinterpret_cast<F>(address);
}

// Some drivers answer 1, 2, 3 or -1 for a name they do not know.
void* Usable(void* address) {
  const intptr_t value = reinterpret_cast<intptr_t>(address);
  return (value >= -1 && value <= 3) ? nullptr : address;
}

}  // namespace

const Depth3DGL& Depth3DFunctions() {
  if (testTable) return *testTable;
  static Depth3DGL table;
  // Once a context answered, the missing names stay missing: no lookups per frame.
  static bool complete = false;
  if (complete) return table;
#define SL_FILL_EXPORT(name, result, params) \
  if (IsResolved(Export::name)) Fill(table.name, EntryOf(Export::name));
#define SL_FILL_SLOT(name, result, params) Fill(table.name, Usable(SavedOrLookUp(Slot::name, #name)));
#define SL_FILL_PROC(name, result, params) \
  if (!table.name) Fill(table.name, Usable(SYSTEM_GL(wglGetProcAddress)(#name)));
  SL_DEPTH3D_GL_EXPORTS(SL_FILL_EXPORT)
  SL_DEPTH3D_GL_SLOTS(SL_FILL_SLOT)
  SL_DEPTH3D_GL_PROCS(SL_FILL_PROC)
#undef SL_FILL_EXPORT
#undef SL_FILL_SLOT
#undef SL_FILL_PROC
  complete = table.glCreateShader != nullptr;
  return table;
}

void SetDepth3DFunctionsForTesting(const Depth3DGL* table) { testTable = table; }

}  // namespace sl
