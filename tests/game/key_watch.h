#pragma once
// Sees when the library's key thread has taken keys the game holds down: the game watches the
// library's own GetAsyncKeyState calls (its import slot) instead of guessing a time.

#include <vector>

// Puts the watch into the import slot of the library loaded as opengl32.dll; false when that
// library imports no GetAsyncKeyState (Wine's own opengl32, for one). With `print`, each read
// that finds a press prints "key 0x7b pressed (down)" (or "(up)"), and a read that finds a key
// let go after a read that found it down prints "key 0x7b up".
bool WatchLibraryKeyReads(bool print);

// True once every key in `keys` was read by the library with its press, and the thread that
// read it has read that key again since (so the pass that took the press has ended).
bool LibraryTookKeys(const std::vector<int>& keys);
