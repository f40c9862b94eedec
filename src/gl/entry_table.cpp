/*
 * Gives every SystemEntryTable entry a harmless do-nothing target and can point all of them back
 * at it.
 */
#include "gl/entry_table.h"

extern "C" intptr_t SL_APIENTRY sl_UnresolvedEntry() { return 0; }

namespace sl {

void ResetSystemEntryTable() {
  for (void*& entry : SystemEntryTable) entry = reinterpret_cast<void*>(&sl_UnresolvedEntry);
}

}  // namespace sl
