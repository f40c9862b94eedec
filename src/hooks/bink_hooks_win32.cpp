// The Bink hooks on the real platform: the game's own bink2w64.DLL, found through the normal
// library search (or the copy already loaded).
#include <windows.h>

#include <atomic>

#include "hooks/bink_hooks.h"

namespace sl {

void InstallBinkHooks() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  InstallBinkHooksWith(hooks::Engine(), LoadLibraryA(kBinkModuleName));
}

}  // namespace sl
