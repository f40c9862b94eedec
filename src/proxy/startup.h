#pragma once
// The entry point's attach and detach sequences and the first-swap initialisation, written
// against a small platform seam so the sequences are tested natively with a fake.

#include <string>

#include "frame/plugin.h"

namespace sl {

// Module loading as the entry point needs it. Paths are UTF-8.
class Platform {
 public:
  virtual ~Platform() = default;
  // The Windows system directory; empty when it cannot be read in full.
  virtual std::string SystemDirectory() = 0;
  virtual void* LoadModule(const std::string& name) = 0;  // null on failure
  virtual unsigned LastError() = 0;
  virtual void* FindSymbol(void* module, const char* name) = 0;
  virtual void UnloadModule(void* module) = 0;
};

inline constexpr const char* kPluginModuleName = "VUZUrazaz.dll";

// Every call of the entry point: creates and loads the settings record the first time.
void EnsureSettingsLoaded();
// Hands the higher layers' work to the lower layers that call it at run time: the frame
// driver's first-swap start-up and plug-in, the loader's own wglGetProcAddress, the resize
// thread's program-range check and the hunting keys. The first step of the attach.
void RegisterLayers();
void OnProcessAttach(Platform& platform);
// Runs only when the system library was loaded. `processEnding`: the process is exiting and
// the system has already ended every other thread, so none is signalled or waited for.
void OnProcessDetach(Platform& platform, bool processEnding = false);

// Loads the system opengl32.dll from the system directory and fills SystemEntryTable.
// Returns 1 when every export was resolved, 0 otherwise. Without an absolute system directory
// nothing is loaded: a bare or relative name would search folders a stranger may write to.
int LoadSystemOpenGL(Platform& platform);

// Called by the frame driver at every swap while no presenter is ready.
void InitOnFirstSwap();

// The plug-in object, or null without the plug-in.
PluginObject* Plugin();
void* SystemLibraryModule();

// Back to the state before the first attach (tests only).
void ResetStartupStateForTesting();

}  // namespace sl
