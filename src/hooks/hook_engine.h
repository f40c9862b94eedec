#pragma once
// Function-hooking engine: patches the first bytes of a function in memory so every caller
// in the process jumps to a replacement, and keeps a trampoline through which the
// replacement still calls the real function. x86-64 only; never used for OpenGL functions.
//
// Code running in the patched bytes: while patches go in or come out every other thread
// of the process is suspended; a thread stopped at the start of a displaced instruction is
// moved to the same instruction in the trampoline (enable), or from the trampoline back to
// the original (disable). Trampoline blocks are never released once a hook used them, so a
// thread still inside a trampoline after a disable finishes there and returns normally.
//
// Unloading: when the library is unloaded while the process goes on, every enabled patch is
// taken out first (DisableAllHooks from the detach), restoring the original bytes; a patch
// that someone else has since overwritten is left alone. Calls already inside a replacement
// at that moment are the one case no engine can save.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "hooks/hook_trampoline.h"

namespace sl::hooks {

enum class HookStatus {
  kOk,
  kAlreadyInitialized,
  kNotInitialized,
  kAlreadyHooked,
  kNotExecutable,
  kUnsupportedFunction,
  kOutOfMemory,
  kMemoryProtectFailed,
  kNotCreated,        // enable/disable of a target without a hook
  kFunctionNotFound,  // CreateHookByName: the module does not export the name
};

struct MemoryRegion {
  uint64_t base = 0;            // of the region holding the queried address
  uint64_t allocationBase = 0;
  uint64_t size = 0;
  enum State { kFree, kReserved, kCommitted } state = kFree;
  bool executable = false;
};

// The operating-system services the engine uses: VirtualQuery/VirtualAlloc/VirtualProtect,
// thread suspension and contexts on Windows; mmap and /proc/self/maps in native tests.
class HookPlatform {
 public:
  virtual ~HookPlatform() = default;
  virtual bool Query(uint64_t address, MemoryRegion* region) = 0;
  // Application address range and allocation granularity.
  virtual void AddressSpace(uint64_t* minimum, uint64_t* maximum, uint64_t* granularity) = 0;
  // Reserves and commits `size` bytes, readable, writable and executable, exactly at `address`.
  virtual bool AllocateAt(uint64_t address, size_t size) = 0;
  virtual void Release(uint64_t address, size_t size) = 0;
  virtual bool MakeWritable(uint64_t address, size_t size, uint32_t* oldProtection) = 0;
  virtual void RestoreProtection(uint64_t address, size_t size, uint32_t oldProtection) = 0;
  virtual void FlushCode(uint64_t address, size_t size) = 0;
  // Suspends every other thread of the process; for each, replaces its instruction pointer
  // by move(ip, context).
  virtual void FreezeOtherThreads(uint64_t (*move)(uint64_t ip, void* context), void* context) = 0;
  virtual void ThawOtherThreads() = 0;
  virtual void* FindExport(void* module, const char* name) = 0;
  virtual void Pause(unsigned milliseconds) = 0;
};

struct HookEntry {
  uint64_t target = 0;
  uint64_t relay = 0;
  uint64_t trampoline = 0;
  bool patchAbove = false;
  bool isEnabled = false;
  // Its patch could not go in: reported once, and left out of every later EnableAllHooks so
  // it cannot keep the hooks created after it from going live.
  bool patchFailed = false;
  uint8_t instructionCount = 0;
  uint8_t oldOffsets[kMaxInstructions] = {};
  uint8_t newOffsets[kMaxInstructions] = {};
  uint8_t original[kAbovePatchSize] = {};  // the bytes the patch covers, put back on disable
};

// The engine on a platform; one process-wide instance on Windows (Engine()), others in tests.
class HookEngine {
 public:
  explicit HookEngine(HookPlatform& platform) : platform_(platform) {}
  ~HookEngine();
  HookEngine(const HookEngine&) = delete;
  HookEngine& operator=(const HookEngine&) = delete;

  HookStatus Initialize();
  HookStatus CreateHook(void* target, void* replacement, void** realOut);
  // Follows an import thunk (FF 25) once; `realOut` ends as the trampoline, or the function
  // itself when it cannot be hooked, or null when the name is not exported.
  HookStatus CreateHookByName(void** realOut, void* module, const char* name, void* replacement);
  HookStatus EnableHook(void* target);
  HookStatus DisableHook(void* target);
  // Enables every hook it can; one that cannot be patched is logged and skipped (the result
  // is then kMemoryProtectFailed, the others are live all the same).
  HookStatus EnableAllHooks();
  HookStatus DisableAllHooks();

  size_t HookCount() const { return count_; }
  const HookEntry* Find(uint64_t target) const;

 private:
  struct Block;
  HookStatus SetEnabled(uint64_t target, bool all, bool enable);
  bool Patch(HookEntry& entry, bool enable);
  uint64_t TakeSlot(uint64_t near);
  void ReturnSlot(uint64_t slot);
  uint64_t AllocateBlockNear(uint64_t near, uint64_t low, uint64_t high);
  void Lock();
  void Unlock();

  HookPlatform& platform_;
  bool initialized_ = false;
  HookEntry* entries_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
  uint64_t blocks_ = 0;  // address of the first block
  std::atomic<uint32_t> lock_{0};
};

inline constexpr uint64_t kSlotReach = 0x40000000;  // trampolines within 1 GiB of their targets
inline constexpr size_t kBlockSize = 4096;

// The process-wide engine on the real platform (Windows only).
HookEngine& Engine();

}  // namespace sl::hooks
