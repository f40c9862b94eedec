/*
 * Hooks functions in two steps: CreateHook only builds a trampoline and records an entry, and
 * SetEnabled later writes or removes the jumps at the targets. A trampoline lives in a slot from a
 * block within kSlotReach of its target; blocks form a list through their headers, and free slots
 * are chained through their first eight bytes. The spin lock guards the entry table and the block
 * list, and Initialize must run first or every call returns kNotInitialized. Enabling and
 * disabling happen with the other threads frozen, moving any thread caught inside the bytes being
 * changed.
 */
#include "hooks/hook_engine.h"

#include <cstdlib>
#include <cstring>

#include "settings/log.h"

namespace sl::hooks {

// A trampoline block: this header in the first slot, 63 slots of 64 bytes after it.
struct HookEngine::Block {
  // Address of the next block in blocks_, 0 for the last one.
  uint64_t next;
  uint64_t freeList;  // address of the first free slot, 0 when full
  // Slots handed out; ReturnSlot releases the block when this reaches 0.
  uint32_t used;
};

namespace {

// The header takes the first slot, so one fewer slot than fits is given out.
constexpr int kSlotsPerBlock = static_cast<int>(kBlockSize / kSlotSize) - 1;
// The capacity doubles from 32 to exactly 2^20, so the doubling after that is refused as out of
// memory.
constexpr uint64_t kMaxTableEntries = 1u << 20;

template <typename T>
T* At(uint64_t address) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(address));
}

uint64_t Address(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// MoveIntoTrampoline and MoveOutOfTrampoline use these offset maps to place an instruction pointer
// between the target's bytes and the trampoline's.
Trampoline OffsetsOf(const HookEntry& entry) {
  Trampoline t;
  t.instructionCount = entry.instructionCount;
  std::memcpy(t.oldOffsets, entry.oldOffsets, sizeof t.oldOffsets);
  std::memcpy(t.newOffsets, entry.newOffsets, sizeof t.newOffsets);
  return t;
}

struct MoveRequest {
  HookEntry* entries;
  size_t count;
  uint64_t onlyTarget;  // 0: every entry that changes
  bool enable;
};

// With a target, only that entry counts; in every case, entries already in the requested state are
// left out.
bool Selected(const HookEntry& entry, const MoveRequest& request) {
  if (request.onlyTarget && entry.target != request.onlyTarget) return false;
  // A patch that failed once is not tried again by the enable of all hooks.
  if (!request.onlyTarget && request.enable && entry.patchFailed) return false;
  return entry.isEnabled != request.enable;
}

// Returns the instruction pointer as changed by the first selected entry whose move changes it, or
// unchanged when none does.
uint64_t MoveThread(uint64_t ip, void* context) {
  const auto& request = *static_cast<MoveRequest*>(context);
  for (size_t i = 0; i < request.count; ++i) {
    const HookEntry& entry = request.entries[i];
    if (!Selected(entry, request)) continue;
    const Trampoline offsets = OffsetsOf(entry);
    const uint64_t moved = request.enable ? MoveIntoTrampoline(ip, entry.target, entry.trampoline, offsets)
                                          : MoveOutOfTrampoline(ip, entry.target, entry.trampoline, offsets);
    if (moved != ip) return moved;
  }
  return ip;
}

bool IsExecutableCode(HookPlatform& platform, uint64_t address, MemoryRegion* region) {
  return platform.Query(address, region) && region->state == MemoryRegion::kCommitted && region->executable;
}

}  // namespace

HookEngine::~HookEngine() { std::free(entries_); }

void HookEngine::Lock() {
  // Spins on compare-exchange from 0 to 1; from the 33rd failed attempt on, Pause gets 1 instead
  // of 0.
  for (unsigned attempt = 0;; ++attempt) {
    uint32_t expected = 0;
    if (lock_.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return;
    platform_.Pause(attempt < 32 ? 0 : 1);
  }
}

void HookEngine::Unlock() { lock_.exchange(0, std::memory_order_release); }

namespace {
// Runs the unlock on every return path of CreateHook and SetEnabled.
class Guard {
 public:
  Guard(void (HookEngine::*unlock)(), HookEngine* engine) : unlock_(unlock), engine_(engine) {}
  ~Guard() { (engine_->*unlock_)(); }

 private:
  void (HookEngine::*unlock_)();
  HookEngine* engine_;
};
}  // namespace

HookStatus HookEngine::Initialize() {
  Lock();
  // A second call changes nothing but its status.
  const bool already = initialized_;
  initialized_ = true;
  Unlock();
  return already ? HookStatus::kAlreadyInitialized : HookStatus::kOk;
}

const HookEntry* HookEngine::Find(uint64_t target) const {
  for (size_t i = 0; i < count_; ++i)
    if (entries_[i].target == target) return &entries_[i];
  return nullptr;
}

// Searches downwards from near, rounded down to the granularity, then upwards from the next
// boundary, returning the first address where a block can be allocated, or 0. For example, with
// near 0x7FF612345678 and granularity 0x10000, the first address tried is 0x7FF612330000.
uint64_t HookEngine::AllocateBlockNear(uint64_t near, uint64_t low, uint64_t high) {
  uint64_t minimum = 0, maximum = 0, granularity = 0;
  platform_.AddressSpace(&minimum, &maximum, &granularity);
  if (granularity == 0) return 0;
  MemoryRegion region;
  // Downwards first: the blocks then sit below the code they serve.
  uint64_t address = near - near % granularity;
  while (address >= low + granularity && address >= granularity) {
    address -= granularity;
    if (!platform_.Query(address, &region)) break;
    if (region.state == MemoryRegion::kFree) {
      if (platform_.AllocateAt(address, kBlockSize)) return address;
      // The loop steps down one more granularity and tries again.
      continue;
    }
    if (region.allocationBase < low + granularity) break;
    // Jumps below the whole occupied allocation instead of stepping through it.
    address = region.allocationBase;
  }
  address = near - near % granularity + granularity;
  while (address <= high) {
    if (!platform_.Query(address, &region)) break;
    if (region.state == MemoryRegion::kFree && platform_.AllocateAt(address, kBlockSize)) return address;
    const uint64_t end = region.base + region.size;
    // Stops if the region does not move the search forward.
    if (end <= address) break;
    address = (end + granularity - 1) / granularity * granularity;
  }
  return 0;
}

// Reuses the first listed block in reach that has a free slot, or allocates a new one and puts it
// at the head of the list; returns 0 when no block can be found.
uint64_t HookEngine::TakeSlot(uint64_t near) {
  uint64_t minimum = 0, maximum = 0, granularity = 0;
  platform_.AddressSpace(&minimum, &maximum, &granularity);
  uint64_t low = near > kSlotReach ? near - kSlotReach : 0;
  if (low < minimum) low = minimum;
  // Clamps to the address-space maximum when near plus kSlotReach overflows.
  uint64_t high = near + kSlotReach < near ? maximum : near + kSlotReach;
  if (high > maximum) high = maximum;
  // Lowers the upper bound so that a whole block starting at high still fits.
  high -= kBlockSize - 1;

  uint64_t chosen = 0;
  for (uint64_t b = blocks_; b; b = At<Block>(b)->next) {
    if (b >= low && b <= high && At<Block>(b)->freeList) {
      chosen = b;
      break;
    }
  }
  if (!chosen) {
    chosen = AllocateBlockNear(near, low, high);
    if (!chosen) return 0;
    Block* block = At<Block>(chosen);
    block->used = 0;
    block->freeList = 0;
    // Pushes from the highest slot down, so the free list starts with the slot right after the
    // header.
    for (int i = kSlotsPerBlock; i >= 1; --i) {
      const uint64_t slot = chosen + static_cast<uint64_t>(i) * kSlotSize;
      *At<uint64_t>(slot) = block->freeList;
      block->freeList = slot;
    }
    block->next = blocks_;
    blocks_ = chosen;
  }
  Block* block = At<Block>(chosen);
  const uint64_t slot = block->freeList;
  block->freeList = *At<uint64_t>(slot);
  ++block->used;
  return slot;
}

void HookEngine::ReturnSlot(uint64_t slot) {
  uint64_t* link = &blocks_;
  // link follows the previous block's next field so that an emptied block can be unlinked; a slot
  // inside no block is ignored.
  for (uint64_t b = blocks_; b; link = &At<Block>(b)->next, b = At<Block>(b)->next) {
    if (slot < b || slot >= b + kBlockSize) continue;
    Block* block = At<Block>(b);
    *At<uint64_t>(slot) = block->freeList;
    block->freeList = slot;
    if (--block->used == 0) {
      *link = block->next;
      platform_.Release(b, kBlockSize);
    }
    return;
  }
}

HookStatus HookEngine::CreateHook(void* targetPointer, void* replacementPointer, void** realOut) {
  Lock();
  Guard guard(&HookEngine::Unlock, this);
  if (!initialized_) return HookStatus::kNotInitialized;
  const uint64_t target = Address(targetPointer), replacement = Address(replacementPointer);
  MemoryRegion region, replacementRegion;
  if (!IsExecutableCode(platform_, target, &region) || !IsExecutableCode(platform_, replacement, &replacementRegion))
    return HookStatus::kNotExecutable;
  if (Find(target)) return HookStatus::kAlreadyHooked;

  // The bytes that may be read: to the end of the region, or into the next executable one.
  uint64_t available = region.base + region.size - target;
  MemoryRegion next;
  // A function near the end of its region may still run on into the following executable region.
  if (available < kSlotSize && IsExecutableCode(platform_, region.base + region.size, &next))
    available += next.size;
  // Never reads more than one slot's worth, since the whole trampoline has to fit in its slot.
  if (available > kSlotSize) available = kSlotSize;
  MemoryRegion above;
  // Whether the 5 bytes before the target are executable; BuildTrampoline decides from this
  // whether patchAbove is used.
  const bool aboveExecutable = target >= 5 && IsExecutableCode(platform_, target - 5, &above) &&
                               above.base + above.size >= target;

  const uint64_t slot = TakeSlot(target);
  if (!slot) return HookStatus::kOutOfMemory;
  Trampoline trampoline;
  if (!BuildTrampoline(At<uint8_t>(target), static_cast<size_t>(available), target, slot, aboveExecutable,
                       &trampoline)) {
    ReturnSlot(slot);
    return HookStatus::kUnsupportedFunction;
  }
  // The table grows only after the trampoline is built, and each failure here returns the slot.
  if (count_ == capacity_) {
    const size_t capacity = capacity_ ? capacity_ * 2 : 32;
    void* grown = capacity <= kMaxTableEntries ? std::realloc(entries_, capacity * sizeof(HookEntry)) : nullptr;
    if (!grown) {
      ReturnSlot(slot);
      return HookStatus::kOutOfMemory;
    }
    entries_ = static_cast<HookEntry*>(grown);
    capacity_ = capacity;
  }
  // The relay to the replacement is added after the relocated instructions, then the whole slot is
  // copied in and flushed.
  AppendRelay(trampoline, replacement);
  std::memcpy(At<uint8_t>(slot), trampoline.code, kSlotSize);
  platform_.FlushCode(slot, kSlotSize);

  HookEntry entry;
  entry.target = target;
  entry.relay = RelayAddress(slot, trampoline);
  entry.trampoline = slot;
  entry.patchAbove = trampoline.patchAbove;
  entry.instructionCount = trampoline.instructionCount;
  std::memcpy(entry.oldOffsets, trampoline.oldOffsets, sizeof entry.oldOffsets);
  std::memcpy(entry.newOffsets, trampoline.newOffsets, sizeof entry.newOffsets);
  entries_[count_++] = entry;
  // The slot's start runs the moved original instructions, so calling it acts as calling the
  // unhooked function.
  if (realOut) *realOut = At<void>(slot);
  return HookStatus::kOk;
}

// When the export begins with an import thunk that ImportThunkPointer recognises, the function it
// jumps to is hooked instead. realOut is set before CreateHook, which writes it only on success,
// so on failure it still holds the unhooked function.
HookStatus HookEngine::CreateHookByName(void** realOut, void* module, const char* name, void* replacement) {
  void* function = platform_.FindExport(module, name);
  if (!function) {
    if (realOut) *realOut = nullptr;
    return HookStatus::kFunctionNotFound;
  }
  MemoryRegion region;
  const uint64_t address = Address(function);
  if (IsExecutableCode(platform_, address, &region) && region.base + region.size - address >= 6) {
    const uint64_t pointer = ImportThunkPointer(At<uint8_t>(address), 6, address);
    MemoryRegion pointerRegion;
    if (pointer && platform_.Query(pointer, &pointerRegion) && pointerRegion.state == MemoryRegion::kCommitted &&
        pointerRegion.base + pointerRegion.size - pointer >= 8) {
      uint64_t destination = 0;
      std::memcpy(&destination, At<void>(pointer), sizeof destination);
      function = At<void>(destination);
    }
  }
  if (realOut) *realOut = function;
  return CreateHook(function, replacement, realOut);
}

bool HookEngine::Patch(HookEntry& entry, bool enable) {
  hooks::Patch patch;
  // Returns false with nothing changed when the patch cannot be planned or the memory cannot be
  // made writable.
  if (!PlanPatch(entry.target, entry.relay, entry.patchAbove, &patch)) return false;
  uint8_t* area = At<uint8_t>(patch.address);
  uint32_t oldProtection = 0;
  if (!platform_.MakeWritable(patch.address, patch.size, &oldProtection)) return false;
  if (enable) {
    // The bytes that are overwritten are saved so that disabling can put them back.
    std::memcpy(entry.original, area, patch.size);
    std::memcpy(area, patch.bytes, patch.size);
  } else if (std::memcmp(area, patch.bytes, patch.size) == 0) {
    std::memcpy(area, entry.original, patch.size);
  }
  // else: someone patched over ours since; their jump stays, and our trampoline stays valid.
  platform_.RestoreProtection(patch.address, patch.size, oldProtection);
  platform_.FlushCode(patch.address, patch.size);
  entry.isEnabled = enable;
  return true;
}

HookStatus HookEngine::SetEnabled(uint64_t target, bool all, bool enable) {
  Lock();
  Guard guard(&HookEngine::Unlock, this);
  if (!initialized_) return HookStatus::kNotInitialized;
  MoveRequest request{entries_, count_, all ? 0 : target, enable};
  bool any = false;
  for (size_t i = 0; i < count_; ++i) any = any || Selected(entries_[i], request);
  // Checked after the selection pass, so an unknown target reports kNotCreated and not kOk.
  if (!all && !Find(target)) return HookStatus::kNotCreated;
  if (!any) return HookStatus::kOk;

  // Selected before the threads stop: a failing entry must not change what the move covers.
  bool* selected = static_cast<bool*>(std::calloc(count_, sizeof(bool)));
  if (!selected) return HookStatus::kOutOfMemory;
  for (size_t i = 0; i < count_; ++i) selected[i] = Selected(entries_[i], request);
  // Every thread but this one is stopped, and MoveThread moves its instruction pointer if needed,
  // before any code bytes change.
  platform_.FreezeOtherThreads(&MoveThread, &request);
  HookStatus status = HookStatus::kOk;
  size_t failures = 0;
  for (size_t i = 0; i < count_; ++i) {
    if (!selected[i]) continue;
    // One target that cannot be patched (a module's read-only or odd code) must not keep
    // the others from going live: it is skipped and reported.
    if (!Patch(entries_[i], enable)) {
      status = HookStatus::kMemoryProtectFailed;
      // Only enabling marks the entry, so EnableAllHooks skips it from then on, while EnableHook
      // on its target still tries again.
      if (enable) entries_[i].patchFailed = true;
      ++failures;
    } else {
      selected[i] = false;  // what stays set is logged below
    }
  }
  platform_.ThawOtherThreads();
  // Logging allocates: only once the other threads run again (one may hold the heap's lock).
  for (size_t i = 0; failures && i < count_; ++i) {
    if (!selected[i]) continue;
    WriteLog("Couldn't %s the hook at %p: it is skipped", enable ? "enable" : "disable", At<void>(entries_[i].target));
  }
  std::free(selected);
  return status;
}

// A null target for the single forms matches no entry and returns kNotCreated.
HookStatus HookEngine::EnableHook(void* target) { return SetEnabled(Address(target), false, true); }
HookStatus HookEngine::DisableHook(void* target) { return SetEnabled(Address(target), false, false); }
HookStatus HookEngine::EnableAllHooks() { return SetEnabled(0, true, true); }
HookStatus HookEngine::DisableAllHooks() { return SetEnabled(0, true, false); }

}  // namespace sl::hooks
