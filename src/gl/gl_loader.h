#pragma once
// The extension loader: the later OpenGL functions and the OpenGL and WGL extension functions
// the library's own rendering uses, resolved once a context exists. Names come from the lists
// in gl_core_names.txt, gl_extensions.txt and wgl_extensions.txt.

#include "gl/entry_table.h"
#include "gl_loader_tables.h"  // generated: enum LoaderEntry and the extension tables

namespace sl {

// Matches the driver's extension names and resolves every loader name. Returns 0 when no way
// to read the extension names was found, else 1 + the number of core names not found.
int LoadGLExtensions();
// Refills the WGL flags from the extensions offered for `dc`. Returns 0 when
// wglGetExtensionsStringARB is not available, else 1.
int LoadWGLExtensions(void* dc);

// The loaded function of a loader name; null until loaded or when not found. Intercepted names
// hold the library's replacement here: the library's own calls use the interception slots.
void*& LoaderPointer(LoaderEntry entry);

// 0 = extension not offered, else 1 + the number of its functions that were not found.
// 0 also for a name outside both extension tables.
int ExtensionFlag(const char* name);

// How every loader name is resolved: through this library's own wglGetProcAddress first, then,
// when that gives 0, 1, 2, 3 or -1, from the exports of the module "OpenGL32.dll".
void* LookUpLoaderFunction(const char* name);

// The second step: a name's export in the loaded "OpenGL32.dll", or null.
using ModuleProcLookup = void* (*)(const char* name);
// The first step: the proxy registers its exported wglGetProcAddress at attach; until then (and
// with null) the system's is asked.
void SetOwnProcAddressLookup(ModuleProcLookup lookup);
void* PlatformModuleProcAddress(const char* name);  // the real one; null off Windows
// Replaces the second step (tests); null puts the platform's own back.
void SetModuleProcLookupForTesting(ModuleProcLookup lookup);
// Runs the extension loader the first time either the first swap or the first state block
// needs it, and logs its outcome.
void LoadExtensionsOnce();
unsigned char& ExtensionsLoadedFlag();

// Clears every loader pointer and flag (tests only).
void ResetExtensionLoaderForTesting();

}  // namespace sl
