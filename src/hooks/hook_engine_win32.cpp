// The hooking engine's Windows side: virtual memory, and the other threads of the process
// suspended while patches go in or come out.
#include <windows.h>
#include <tlhelp32.h>

#include "hooks/hook_engine.h"
#include "hooks/hook_engine_win32.h"

namespace sl::hooks {
namespace {

// A region counts as executable when its protection grants any execute right. Query also drops
// guard pages, because touching one raises an exception instead of reading code.
constexpr DWORD kExecuteProtections =
    PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
// These are the rights FreezeOtherThreads uses on each thread: suspend and resume it, and read and
// write its context so the instruction pointer can be moved.
constexpr DWORD kThreadAccess =
    THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION;  // 0x5A

void* Pointer(uint64_t address) { return reinterpret_cast<void*>(static_cast<uintptr_t>(address)); }

}  // namespace

bool Win32HookPlatform::Query(uint64_t address, MemoryRegion* region) {
  MEMORY_BASIC_INFORMATION info = {};
  // VirtualQuery returns 0 for an address it cannot describe. `region` is then left untouched and
  // the caller gets false.
  if (VirtualQuery(Pointer(address), &info, sizeof info) == 0) return false;
  region->base = reinterpret_cast<uintptr_t>(info.BaseAddress);
  region->allocationBase = reinterpret_cast<uintptr_t>(info.AllocationBase);
  region->size = info.RegionSize;
  // Anything that is neither free nor reserved is reported as committed.
  region->state = info.State == MEM_FREE ? MemoryRegion::kFree
                  : info.State == MEM_RESERVE ? MemoryRegion::kReserved
                                              : MemoryRegion::kCommitted;
  region->executable = (info.Protect & kExecuteProtections) != 0 && (info.Protect & PAGE_GUARD) == 0;
  return true;
}

void Win32HookPlatform::AddressSpace(uint64_t* minimum, uint64_t* maximum, uint64_t* granularity) {
  SYSTEM_INFO info = {};
  GetSystemInfo(&info);
  *minimum = reinterpret_cast<uintptr_t>(info.lpMinimumApplicationAddress);
  *maximum = reinterpret_cast<uintptr_t>(info.lpMaximumApplicationAddress);
  *granularity = info.dwAllocationGranularity;
}

bool Win32HookPlatform::AllocateAt(uint64_t address, size_t size) {
  // With MEM_RESERVE, VirtualAlloc may round the requested address down to the allocation
  // granularity. The slot must sit at the exact address chosen within reach of its targets, so a
  // block placed anywhere else is freed and reported as failure.
  void* block = VirtualAlloc(Pointer(address), size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
  if (block && reinterpret_cast<uintptr_t>(block) != address) {
    VirtualFree(block, 0, MEM_RELEASE);
    return false;
  }
  return block != nullptr;
}

// The size is not used: MEM_RELEASE takes 0 and frees the whole reservation that AllocateAt made.
void Win32HookPlatform::Release(uint64_t address, size_t) { VirtualFree(Pointer(address), 0, MEM_RELEASE); }

bool Win32HookPlatform::MakeWritable(uint64_t address, size_t size, uint32_t* oldProtection) {
  DWORD old = 0;
  // The previous protection is handed back so that RestoreProtection can put it back once the
  // patch bytes are written.
  if (!VirtualProtect(Pointer(address), size, PAGE_EXECUTE_READWRITE, &old)) return false;
  *oldProtection = old;
  return true;
}

void Win32HookPlatform::RestoreProtection(uint64_t address, size_t size, uint32_t oldProtection) {
  DWORD ignored = 0;
  VirtualProtect(Pointer(address), size, oldProtection, &ignored);
}

// This runs after code bytes are written, so the processor does not go on executing stale
// instructions.
void Win32HookPlatform::FlushCode(uint64_t address, size_t size) {
  FlushInstructionCache(GetCurrentProcess(), Pointer(address), size);
}

void Win32HookPlatform::FreezeOtherThreads(uint64_t (*move)(uint64_t, void*), void* context) {
  // The private heap is created once and kept across calls. If it cannot be created, nothing is
  // frozen and count_ stays 0, so ThawOtherThreads then does nothing.
  if (!heap_) heap_ = HeapCreate(0, 0, 0);
  count_ = 0;
  if (!heap_) return;
  // The id list is complete before the first thread stops: nothing is allocated from a heap
  // a suspended thread might hold.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return;
  const DWORD self = GetCurrentThreadId(), process = GetCurrentProcessId();
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    // Thread32First/Next may fill fewer bytes than asked for. An entry is used only when it
    // reaches the owner process id, and dwSize is reset after each one because the next call reads
    // it as the buffer size.
    const bool complete = entry.dwSize >= FIELD_OFFSET(THREADENTRY32, th32OwnerProcessID) + sizeof(DWORD);
    if (complete && entry.th32OwnerProcessID == process && entry.th32ThreadID != self) {
      if (count_ == capacity_) {
        // The list grows 128, 256, 512 and so on. If growing fails the list stops there, and
        // threads past that point are never suspended or moved.
        const size_t capacity = capacity_ ? capacity_ * 2 : 128;
        void* grown = threads_ ? HeapReAlloc(heap_, 0, threads_, capacity * sizeof(Frozen))
                               : HeapAlloc(heap_, 0, capacity * sizeof(Frozen));
        if (!grown) break;
        threads_ = static_cast<Frozen*>(grown);
        capacity_ = capacity;
      }
      threads_[count_++] = Frozen{entry.th32ThreadID, nullptr};
    }
    entry.dwSize = sizeof entry;
  }
  CloseHandle(snapshot);

  for (size_t i = 0; i < count_; ++i) {
    HANDLE thread = OpenThread(kThreadAccess, FALSE, threads_[i].id);
    // A thread that exited after the snapshot cannot be opened. Its handle stays null, so
    // ThawOtherThreads skips it.
    if (!thread) continue;
    // Only a suspension that happened is undone: resuming a thread whose suspension failed
    // would lower a count this never raised (and start a thread its creator holds).
    if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
      CloseHandle(thread);
      continue;
    }
    // The handle is kept: a suspended thread cannot end, but its id is not asked for again.
    threads_[i].thread = thread;
    CONTEXT c = {};
    // CONTEXT_CONTROL includes Rip, the only register that `move` reads or changes.
    c.ContextFlags = CONTEXT_CONTROL;
    if (GetThreadContext(thread, &c)) {
      const uint64_t moved = move(c.Rip, context);
      // Only a changed Rip is written back. A thread stopped outside the displaced bytes keeps its
      // context untouched.
      if (moved != c.Rip) {
        c.Rip = moved;
        SetThreadContext(thread, &c);
      }
    }
  }
}

void Win32HookPlatform::ThawOtherThreads() {
  for (size_t i = 0; i < count_; ++i) {
    HANDLE thread = threads_[i].thread;
    // Only threads that really were suspended hold a handle. Each is resumed once and its handle
    // closed and cleared, so a second call with count_ at 0 does nothing.
    if (!thread) continue;
    ResumeThread(thread);
    CloseHandle(thread);
    threads_[i].thread = nullptr;
  }
  count_ = 0;
}

void* Win32HookPlatform::FindExport(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void Win32HookPlatform::Pause(unsigned milliseconds) { Sleep(milliseconds); }

HookEngine& Engine() {
  // Function-local statics: the platform is built before the engine that keeps a reference to it,
  // and is destroyed after it.
  static Win32HookPlatform platform;
  static HookEngine engine(platform);
  return engine;
}

}  // namespace sl::hooks
