#pragma once
// Filling the dispatch's slot and proc entries (the interception and the tests; everyone else
// only calls through gl_dispatch.h).

#include "gl_dispatch.h"  // generated: sl::gl

namespace sl::gl {

// Some drivers answer unknown names with 0, 1, 2, 3 or all bits set instead of null.
bool IsUsablePointer(void* function);
// Stores a looked-up function into a slot or proc entry; an unusable answer is stored as null.
void Fill(Entry entry, void* function);
// Clears every slot or every proc entry (tests only).
void ResetEntriesForTesting(Source source);

}  // namespace sl::gl
