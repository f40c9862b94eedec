#pragma once
// SystemEntryTable: the system library's function for each export, in export order.
// The library's own OpenGL work reaches it through the typed accessors of gl_dispatch.h.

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

inline void*& EntryOf(Export e) { return SystemEntryTable[static_cast<int>(e)]; }
inline bool IsResolved(Export e) {
  return EntryOf(e) != reinterpret_cast<void*>(&sl_UnresolvedEntry);
}
// Puts every entry back to sl_UnresolvedEntry (tests, and the detach after unloading).
void ResetSystemEntryTable();

}  // namespace sl
