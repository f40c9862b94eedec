/*
 * Points the GetAsyncKeyState import slot of the module loaded as opengl32.dll at
 * WatchedGetAsyncKeyState, so each key read that library makes passes through it first. Per-key
 * atomic flags mark when a read has seen a press and count the reads of that key after it, and
 * LibraryTookKeys checks those counts. The watch must be in place before the library reads the
 * keys whose press should be seen.
 */
#include "key_watch.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

using GetAsyncKeyStateFn = SHORT(WINAPI*)(int);
// Taken from the slot before it is replaced; once non-null, a later WatchLibraryKeyReads only
// updates g_print.
std::atomic<GetAsyncKeyStateFn> g_real{nullptr};
// These arrays are indexed by virtual-key code 0..255 and have static storage, so they start false
// or zero. They are atomic because the library's thread writes them while the game's thread reads
// them.
std::atomic<bool> g_pressRead[256];
std::atomic<int> g_readsAfterPress[256];
std::atomic<bool> g_lastDown[256];
std::atomic<bool> g_print{false};

SHORT WINAPI WatchedGetAsyncKeyState(int key) {
  // The call goes through to the real function, and its state is returned unchanged, so the
  // library sees the same values it would without the watch.
  const SHORT state = g_real.load()(key);
  if (key >= 0 && key < 256) {
    const bool down = (state & 0x8000) != 0;
    // The count is raised before the flag is set, so the read that finds the press is not counted;
    // only later reads of that key are.
    if (g_pressRead[key].load()) ++g_readsAfterPress[key];
    // Down and pressed since the last read: the read that makes the library take the press.
    if (down && (state & 1)) g_pressRead[key] = true;
    if (g_print.load()) {
      // What the library saw, when it changed: a press since its last read, a key let go.
      if (state & 1) {
        std::printf("key 0x%02x pressed (%s)\n", key, down ? "down" : "up");
        std::fflush(stdout);
      } else if (g_lastDown[key].load() && !down) {
        std::printf("key 0x%02x up\n", key);
        std::fflush(stdout);
      }
    }
    // Kept so the next read can tell that a key has gone from down to up.
    g_lastDown[key] = down;
  }
  return state;
}

}  // namespace

bool WatchLibraryKeyReads(bool print) {
  g_print = print;
  // Patching a second time would store WatchedGetAsyncKeyState itself as g_real, so an existing
  // watch only updates the print setting.
  if (g_real.load()) return true;
  // The PE headers are walked from the module base: the DOS header's e_lfanew leads to the NT
  // headers, which point to the import directory.
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA("opengl32.dll"));
  if (!base) return false;
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return false;
  // The descriptor list ends at a zero Name. OriginalFirstThunk holds the import names in step
  // with FirstThunk's bound addresses, so the same index finds the name and its slot.
  for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
    if (_stricmp(reinterpret_cast<const char*>(base + d->Name), "user32.dll") != 0 || !d->OriginalFirstThunk)
      continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++slots) {
      // An import by ordinal carries no name to compare.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), "GetAsyncKeyState") != 0) continue;
      g_real = reinterpret_cast<GetAsyncKeyStateFn>(slots->u1.Function);
      DWORD old = 0;
      // The slot is made writable only for the one pointer write, and its old protection is
      // restored right after.
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &old)) return false;
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(&WatchedGetAsyncKeyState);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      return true;
    }
  }
  return false;
}

bool LibraryTookKeys(const std::vector<int>& keys) {
  for (int key : keys)
    if (key < 0 || key >= 256 || g_readsAfterPress[key].load() == 0) return false;
  return true;
}
