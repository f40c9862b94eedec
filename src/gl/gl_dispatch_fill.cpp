// The one place the dispatch's own entries are filled: slot and proc entries on first use (or,
// for slots, when the game asks for the name), always through the system wglGetProcAddress, so
// the library never reaches its own exports or replacements by accident.
#include "gl/gl_dispatch_fill.h"

#include <cstdint>

#include "gl/gl_loader.h"

namespace sl::gl {
namespace {

void* ownEntries[kEntryCount] = {};

int Index(Entry entry) { return static_cast<int>(entry); }

bool HasOwnStorage(Entry entry) {
  Source source = kEntrySources[Index(entry)];
  return source == Source::kSlot || source == Source::kProc;
}

}  // namespace

bool IsUsablePointer(void* function) {
  intptr_t value = reinterpret_cast<intptr_t>(function);
  return !(value >= 0 && value <= 3) && value != -1;
}

void*& EntryPointer(Entry entry) {
  const int i = Index(entry);
  switch (kEntrySources[i]) {
    case Source::kExport: return SystemEntryTable[kBackingIndex[i]];
    case Source::kLoader: return LoaderPointer(static_cast<LoaderEntry>(kBackingIndex[i]));
    default: return ownEntries[i];
  }
}

void Fill(Entry entry, void* function) {
  if (HasOwnStorage(entry)) ownEntries[Index(entry)] = IsUsablePointer(function) ? function : nullptr;
}

void* Resolved(Entry entry) {
  void*& function = EntryPointer(entry);
  if (!function && HasOwnStorage(entry)) Fill(entry, wglGetProcAddress()(kEntryNames[Index(entry)]));
  return function;
}

void ResetEntriesForTesting(Source source) {
  for (int i = 0; i < kEntryCount; ++i)
    if (kEntrySources[i] == source && HasOwnStorage(static_cast<Entry>(i))) ownEntries[i] = nullptr;
}

}  // namespace sl::gl
