#pragma once
// The interception table behind the exported wglGetProcAddress: for each intercepted name the
// game gets the library's replacement, and the system function is kept in the name's slot entry
// of the dispatch (gl_dispatch.h) for the library's own use.

namespace sl {

// Looks `name` up in the table: the replacement for an intercepted name (the slot is refreshed
// from the system wglGetProcAddress), else null.
void* InterceptedProcAddress(const char* name);

// Clears every slot (tests only).
void ResetInterceptionSlotsForTesting();

}  // namespace sl
