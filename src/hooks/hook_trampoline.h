#pragma once
// The hooking engine's pure parts on byte buffers: the trampoline that runs a function's
// displaced first instructions from another place, the patch that sends callers to the
// replacement, and where a suspended thread's instruction pointer moves when the patch
// goes in or comes out.

#include <cstddef>
#include <cstdint>

namespace sl::hooks {

inline constexpr size_t kPatchSize = 5;         // E9 rel32 at the target
inline constexpr size_t kAbovePatchSize = 7;    // E9 rel32 in the 5 bytes above, EB F9 at the target
inline constexpr size_t kTrampolineLimit = 50;  // code bytes; the 14-byte relay follows
inline constexpr size_t kAbsoluteJumpSize = 14;  // FF 25 00000000, 8-byte address
inline constexpr size_t kSlotSize = 64;
inline constexpr int kMaxInstructions = 8;

struct Trampoline {
  uint8_t code[kSlotSize] = {};
  uint8_t size = 0;  // trampoline code; the relay starts here
  bool patchAbove = false;
  uint8_t instructionCount = 0;
  uint8_t oldOffsets[kMaxInstructions] = {};
  uint8_t newOffsets[kMaxInstructions] = {};
};

// Rebuilds the first instructions of the function at `target` (its bytes at `code`, of which
// `available` may be read) for the slot at `slot`. `aboveExecutable`: the 5 bytes before
// `target` are executable and readable at code - 5. False when the function cannot be
// hooked: an instruction that cannot be decoded or moved (a loop leaving the copied bytes, a
// RIP-relative operand out of reach of the slot, an internal jump whose landing moved), a
// trampoline over 50 bytes or 8 instructions, or too little room for the patch.
bool BuildTrampoline(const uint8_t* code, size_t available, uint64_t target, uint64_t slot,
                     bool aboveExecutable, Trampoline* out);

// Writes the 14-byte absolute jump to `replacement` right after the trampoline code.
void AppendRelay(Trampoline& trampoline, uint64_t replacement);
inline uint64_t RelayAddress(uint64_t slot, const Trampoline& trampoline) { return slot + trampoline.size; }

struct Patch {
  uint64_t address = 0;  // first byte written
  uint8_t size = 0;
  uint8_t bytes[kAbovePatchSize] = {};
};

// False when the relay is out of reach of a 32-bit jump from the patch.
bool PlanPatch(uint64_t target, uint64_t relay, bool patchAbove, Patch* out);

// FF 25 disp32 (an import thunk's indirect jump): the address of the 8-byte pointer it jumps
// through; 0 when `code` is not such a jump.
uint64_t ImportThunkPointer(const uint8_t* code, size_t available, uint64_t address);

// A thread suspended at `ip`: when the patch goes in, a thread at a copied instruction's start
// continues at the same instruction in the trampoline; when it comes out, the reverse.
// Any other `ip` is returned unchanged.
uint64_t MoveIntoTrampoline(uint64_t ip, uint64_t target, uint64_t trampoline, const Trampoline& t);
uint64_t MoveOutOfTrampoline(uint64_t ip, uint64_t target, uint64_t trampoline, const Trampoline& t);

}  // namespace sl::hooks
