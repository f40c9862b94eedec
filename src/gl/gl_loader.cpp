/*
 * Resolves the library's extra OpenGL and WGL functions once a context exists and records which
 * extensions the driver offers. LoadGLExtensions reads extension names either one at a time
 * through glGetStringi or as one space-separated string from glGetString. It matches each name
 * against the generated table, resolves the functions of each match and stores its flag, then
 * resolves the core names. Every lookup goes through LookUpLoaderFunction: the proxy's own
 * wglGetProcAddress first, the OpenGL32.dll export second. Pointers and flags sit in one
 * function-local LoaderState, and the extensionsLoaded byte lets LoadExtensionsOnce run the loader
 * at most once.
 */
#include "gl/gl_loader.h"

#include <cstdint>
#include <cstring>

#include "gl/gl_constants.h"
#include "gl/gl_dispatch_fill.h"
#include "settings/log.h"

namespace sl {
namespace {

// A piece this long is no extension name: the rest of that string is not trusted.
constexpr size_t kMaxExtensionNameLength = 256;

// All loader results in one object, so ResetExtensionLoaderForTesting zeroes pointers and both
// flag arrays with one assignment; glFlags and wglFlags are indexed like kGLExtensionTable and
// kWGLExtensionTable.
struct LoaderState {
  void* pointers[kLoaderEntryCount] = {};
  int glFlags[kGLExtensionCount] = {};
  int wglFlags[kWGLExtensionCount] = {};
};

LoaderState& State() {
  static LoaderState state;
  return state;
}

ModuleProcLookup moduleProcLookup = &PlatformModuleProcAddress;

// Until the proxy registers its own export: the system's.
void* SystemProcAddress(const char* name) {
  // A null system entry gives null here instead of a call through null.
  auto system = gl::wglGetProcAddress();
  return system ? system(name) : nullptr;
}
ModuleProcLookup ownProcLookup = &SystemProcAddress;
// Set by LoadExtensionsOnce even after a failed load, so a failed load is not tried again.
unsigned char extensionsLoaded = 0;

// Resolves the extension's functions and returns its flag.
int ResolveExtension(const ExtensionTableEntry& extension) {
  // Flag 1 means offered with every function found; an extension with three functions, one of them
  // not found, gets 2, and 0 stays free to mean not offered.
  int missing = 0;
  for (int i = 0; i < extension.functionCount; ++i) {
    LoaderEntry entry = extension.functions[i];
    void* function = LookUpLoaderFunction(kLoaderEntryNames[static_cast<int>(entry)]);
    // Written even when null, so a reload clears a function that is no longer found.
    LoaderPointer(entry) = function;
    if (!function) ++missing;
  }
  return 1 + missing;
}

void MatchPiece(const char* piece, size_t length, const ExtensionTableEntry* table, int count, int* flags) {
  for (int i = 0; i < count; ++i) {
    // Lengths are compared first, so a table name that merely begins the piece does not count as a
    // match.
    if (std::strlen(table[i].name) == length && std::memcmp(table[i].name, piece, length) == 0) {
      flags[i] = ResolveExtension(table[i]);
      // Stops at the first table entry with that name.
      return;
    }
  }
}

// `text` is a space-separated list of extension names (or a single name).
void MatchExtensionString(const char* text, const ExtensionTableEntry* table, int count, int* flags) {
  if (!text) {
    WriteLog("Extension Pointer is ZER0... Abort");
    return;
  }
  const char* piece = text;
  // Trace of "GL_A GL_BB": the first piece has length 4, is matched, and the pointer moves 4
  // characters and past the space; strchr then finds no space, strlen gives 5, and the pointer
  // reaches the terminator. A double space yields a zero-length piece, which is skipped while the
  // loop steps over one space.
  while (*piece) {
    const char* end = std::strchr(piece, ' ');
    size_t length = end ? static_cast<size_t>(end - piece) : std::strlen(piece);
    // A piece of 256 or more characters ends the whole scan: later names are ignored, while flags
    // already set stay.
    if (length >= kMaxExtensionNameLength) return;
    if (length > 0) MatchPiece(piece, length, table, count, flags);
    piece += length;
    if (*piece == ' ') ++piece;
  }
}

void MatchGLExtensions(const unsigned char* text) {
  MatchExtensionString(reinterpret_cast<const char*>(text), kGLExtensionTable, kGLExtensionCount,
                       State().glFlags);
}

}  // namespace

#ifndef _WIN32
void* PlatformModuleProcAddress(const char*) { return nullptr; }  // no such module here
#endif

// A reference, so ResolveExtension and LoadGLExtensions write the slot in place.
void*& LoaderPointer(LoaderEntry entry) { return State().pointers[static_cast<int>(entry)]; }

void* LookUpLoaderFunction(const char* name) {
  // This library's own export: intercepted names come back as the replacements, and their
  // interception slots are filled on the way.
  void* function = ownProcLookup(name);
  // Only a usable pointer ends the search; 0, 1, 2, 3 or -1 falls through to the module's export.
  if (gl::IsUsablePointer(function)) return function;
  return moduleProcLookup(name);
}

int LoadGLExtensions() {
  LoaderState& s = State();
  // Cleared first, so an extension the driver no longer lists reads 0 after a reload.
  for (int& flag : s.glFlags) flag = 0;
  WriteLog("Loading OpenGL Extensions....");

  // The indexed path needs both functions; when either is missing, the single-string glGetString
  // path is taken.
  auto getStringi = reinterpret_cast<gl::fn::glGetStringi>(LookUpLoaderFunction("glGetStringi"));
  auto getIntegerv = reinterpret_cast<gl::fn::glGetIntegerv>(LookUpLoaderFunction("glGetIntegerv"));
  if (getStringi && getIntegerv) {
    int count = 0;
    // count stays 0 if the query writes nothing, and the loop then matches no names.
    getIntegerv(GL_NUM_EXTENSIONS, &count);
    WriteLog("Found max of %d extensions", count);
    for (int i = 0; i < count; ++i) MatchGLExtensions(getStringi(GL_EXTENSIONS, static_cast<unsigned>(i)));
    WriteLog("Extensions enumerated and retrieved ! (OGL 3.3 or later)");
  } else {
    WriteLog("Failed to get glGetStringi");
    auto getString = reinterpret_cast<gl::fn::glGetString>(LookUpLoaderFunction("glGetString"));
    if (!getString) {
      WriteLog("Could not load GL extensions... We have to abort now... Have a nice day ^_^\n\n\n");
      // Returns before the core names are resolved, so their pointers keep their earlier values
      // (null on a first run).
      return 0;
    }
    MatchGLExtensions(getString(GL_EXTENSIONS));
    WriteLog("Extensions enumerated and retrieved ! (Pre-OGL 3.3)");
  }

  int missing = 0;
  // The core names are the first kCoreNameCount loader entries, so pointers and kLoaderEntryNames
  // share the index i.
  for (int i = 0; i < kCoreNameCount; ++i) {
    void* function = LookUpLoaderFunction(kLoaderEntryNames[i]);
    s.pointers[i] = function;
    if (!function) ++missing;
  }
  // Counted like an extension flag: 1 when every core name was found, 3 when two were not.
  return 1 + missing;
}

int LoadWGLExtensions(void* dc) {
  LoaderState& s = State();
  for (int& flag : s.wglFlags) flag = 0;
  auto getExtensions =
      reinterpret_cast<gl::fn::wglGetExtensionsStringARB>(LookUpLoaderFunction("wglGetExtensionsStringARB"));
  // The flags were already zeroed, so without wglGetExtensionsStringARB every WGL extension reads
  // as not offered.
  if (!getExtensions) return 0;
  MatchExtensionString(getExtensions(dc), kWGLExtensionTable, kWGLExtensionCount, s.wglFlags);
  return 1;
}

// The GL table is searched before the WGL table, so a name in both returns its GL flag.
int ExtensionFlag(const char* name) {
  const LoaderState& s = State();
  for (int i = 0; i < kGLExtensionCount; ++i)
    if (std::strcmp(kGLExtensionTable[i].name, name) == 0) return s.glFlags[i];
  for (int i = 0; i < kWGLExtensionCount; ++i)
    if (std::strcmp(kWGLExtensionTable[i].name, name) == 0) return s.wglFlags[i];
  return 0;
}

// Null puts the system lookup back instead of leaving the first step empty.
void SetOwnProcAddressLookup(ModuleProcLookup lookup) { ownProcLookup = lookup ? lookup : &SystemProcAddress; }

unsigned char& ExtensionsLoadedFlag() { return extensionsLoaded; }

void LoadExtensionsOnce() {
  if (extensionsLoaded) return;
  // LoadGLExtensions returns 0 only when no extension string could be read; any other value, even
  // with core names missing, is logged as retrieved.
  if (LoadGLExtensions() != 0)
    WriteLog("OpenGL extensions Retrieved !!!");
  else
    WriteLog("Failed to get OpenGL extensions (ogl_LOAD_FAILED)");
  extensionsLoaded = 1;
}

void SetModuleProcLookupForTesting(ModuleProcLookup lookup) {
  moduleProcLookup = lookup ? lookup : &PlatformModuleProcAddress;
}

// Assigning a fresh LoaderState zeroes every pointer and flag; ownProcLookup, moduleProcLookup and
// extensionsLoaded keep their values.
void ResetExtensionLoaderForTesting() { State() = LoaderState(); }

}  // namespace sl
