/*
 * Builds, on plain byte buffers, a relocated copy of a function's first instructions and the jump
 * that replaces them. BuildTrampoline decodes one instruction at a time until kPatchSize bytes are
 * covered or the function ends. Along the way it copies plain instructions, re-aims RIP-relative
 * operands from the slot's address, turns relative calls and jumps into absolute ones, and closes
 * with a jump back into the original. The old and new offset recorded for each instruction lets
 * MoveIntoTrampoline and MoveOutOfTrampoline relocate suspended threads. AppendRelay puts the jump
 * to the replacement right after that code, and PlanPatch aims a rel32 jump at it, either at the
 * target or in the filler bytes above it.
 */
#include "hooks/hook_trampoline.h"

#include <cstring>

#include "hooks/hook_decoder.h"

namespace sl::hooks {
namespace {

// The patch may overwrite runs of these padding bytes (zero, nop, int3) that follow a very short
// function.
bool IsFiller(uint8_t b) { return b == 0x00 || b == 0x90 || b == 0xCC; }

// All `count` bytes one filler value (count 0: trivially so).
bool AllOneFiller(const uint8_t* p, size_t count) {
  // Each byte must be a filler and equal to the first, so a run that mixes nop and int3 is
  // refused.
  for (size_t i = 0; i < count; ++i)
    if (!IsFiller(p[i]) || p[i] != p[0]) return false;
  return true;
}

void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// FF 25 00000000 followed by the destination: jmp [rip+0].
size_t AbsoluteJump(uint8_t* out, uint64_t destination) {
  out[0] = 0xFF;
  out[1] = 0x25;
  Put32(out + 2, 0);
  Put64(out + 6, destination);
  return kAbsoluteJumpSize;
}

// call [rip+2]; jmp +8; destination.
size_t AbsoluteCall(uint8_t* out, uint64_t destination) {
  // FF 15 02000000 calls through the pointer 2 bytes past its own end, at offset 8. On return, EB
  // 08 jumps over that 8-byte pointer, so execution continues at offset 16.
  const uint8_t head[] = {0xFF, 0x15, 0x02, 0x00, 0x00, 0x00, 0xEB, 0x08};
  std::memcpy(out, head, sizeof head);
  Put64(out + 8, destination);
  return 16;
}

bool FitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

struct InternalJump {
  uint8_t oldOffset, newOffset, destination;
};

}  // namespace

bool BuildTrampoline(const uint8_t* code, size_t available, uint64_t target, uint64_t slot,
                     bool aboveExecutable, Trampoline* out) {
  Trampoline t;
  size_t oldOffset = 0, newOffset = 0;
  size_t farthestJump = 0;  // offset just past which internal jumps land; 0: none yet
  InternalJump internal[kMaxInstructions];
  int internalCount = 0;
  bool finished = false;

  while (!finished) {
    // At most 8 instructions are rebuilt, matching the size of the offset tables.
    if (t.instructionCount >= kMaxInstructions) return false;
    uint8_t emitted[kSlotSize];
    size_t emittedSize = 0;
    if (oldOffset >= available) return false;
    const uint8_t* at = code + oldOffset;
    const uint64_t address = target + oldOffset;
    const Instruction in = Decode(at, available - oldOffset);
    if (!in.Ok()) return false;

    // Example: push rbx (1 byte) then sub rsp,0x20 (4 bytes) bring oldOffset to 5. The third step
    // then emits the 14-byte jump to target+5, giving a 19-byte trampoline.
    if (oldOffset >= kPatchSize) {
      // Enough bytes covered: continue in the original function.
      emittedSize = AbsoluteJump(emitted, address);
      finished = true;
    } else if (in.flags & kRipRelative) {
      std::memcpy(emitted, at, in.length);
      emittedSize = in.length;
      // The operand keeps its absolute address. Example: 7 bytes at target with displacement 0x100
      // refer to target+0x107, so the copy at slot+newOffset gets target+0x107 −
      // (slot+newOffset+7), which must fit 32 bits.
      const int64_t absolute = static_cast<int64_t>(address + in.length) + in.displacement;
      const int64_t moved = absolute - static_cast<int64_t>(slot + newOffset + in.length);
      if (!FitsInt32(moved)) return false;
      Put32(emitted + in.displacementOffset, static_cast<uint32_t>(static_cast<int32_t>(moved)));
      if (in.opcode == 0xFF && in.reg == 4) finished = true;  // jmp [rip+x]
    } else if (in.flags & kRelativeBranch) {
      // Short forms carry a signed 8-bit offset; the others carry a signed 32-bit one.
      const int64_t relative = in.immediateSize == 1 ? static_cast<int8_t>(in.immediate)
                                                     : static_cast<int32_t>(in.immediate);
      const uint64_t destination = address + in.length + relative;
      // Only a landing inside the patched bytes counts as internal. Such a jump is copied
      // unchanged and checked after the loop.
      const bool inside = destination >= target && destination < target + kPatchSize;
      const bool isCall = in.opcode == 0xE8;
      const bool isJump = in.opcode == 0xE9 || in.opcode == 0xEB;
      const bool isLoop = in.opcode >= 0xE0 && in.opcode <= 0xE3;
      if (isCall) {
        // The return comes back to the EB 08 inside the emitted call, which carries execution on
        // to the next copied instruction.
        emittedSize = AbsoluteCall(emitted, destination);
      } else if (inside) {
        std::memcpy(emitted, at, in.length);
        emittedSize = in.length;
        const size_t landing = static_cast<size_t>(destination - target);
        if (landing > farthestJump) farthestJump = landing;
        internal[internalCount++] = {static_cast<uint8_t>(oldOffset), static_cast<uint8_t>(newOffset),
                                     static_cast<uint8_t>(landing)};
      } else if (isJump) {
        emittedSize = AbsoluteJump(emitted, destination);
        // An unconditional jump ends the copy, unless an earlier internal jump lands past it.
        finished = farthestJump <= oldOffset;
      } else if (isLoop) {
        return false;  // no inverted form exists for LOOP/JRCXZ
      } else {
        // The low nibble of 7x and 0F 8x holds the condition, and flipping bit 0 inverts it.
        // Example: 74 (je) becomes 75 0E, which skips the 14-byte absolute jump to the destination
        // when the original would not have jumped.
        const uint8_t condition = (in.opcode == 0x0F ? in.opcode2 : in.opcode) & 0x0F;
        emitted[0] = static_cast<uint8_t>(0x70 | (condition ^ 1));
        emitted[1] = 0x0E;
        emittedSize = 2 + AbsoluteJump(emitted + 2, destination);
      }
    } else {
      std::memcpy(emitted, at, in.length);
      emittedSize = in.length;
      const bool isReturn = in.opcode == 0xC3 || in.opcode == 0xC2;
      if (isReturn) finished = farthestJump <= oldOffset;
    }

    // Up to the farthest internal landing, instructions must keep their length; otherwise a copied
    // internal jump would miss its instruction.
    if (oldOffset < farthestJump && emittedSize != in.length) return false;
    // 50 code bytes plus the 14-byte relay fill the 64-byte slot exactly.
    if (newOffset + emittedSize > kTrampolineLimit) return false;
    t.oldOffsets[t.instructionCount] = static_cast<uint8_t>(oldOffset);
    t.newOffsets[t.instructionCount] = static_cast<uint8_t>(newOffset);
    ++t.instructionCount;
    std::memcpy(t.code + newOffset, emitted, emittedSize);
    oldOffset += in.length;
    newOffset += emittedSize;
  }

  // A jump copied unchanged must land on the same instruction in the trampoline, also a
  // backward one past a rewritten (longer) instruction.
  for (int i = 0; i < internalCount; ++i) {
    bool landsRight = false;
    for (int k = 0; k < t.instructionCount; ++k) {
      // The jump and its landing must have shifted by the same amount. Example: a jump at old
      // offset 3 (new 3) landing at old offset 0 (new 0) has shift 0 on both sides and still lands
      // right.
      if (t.oldOffsets[k] == internal[i].destination)
        landsRight = t.newOffsets[k] - t.oldOffsets[k] == internal[i].newOffset - internal[i].oldOffset;
    }
    if (!landsRight) return false;
  }

  // The function ended at a return or jump before 5 bytes were covered.
  if (oldOffset < kPatchSize) {
    // A very short function: the patch goes over fillers after it, or above it.
    if (available < kPatchSize) return false;
    if (!AllOneFiller(code + oldOffset, kPatchSize - oldOffset)) {
      // EB F9 takes the target's first 2 bytes, so when the function is only 1 byte long the byte
      // after it must be a filler too. The 5 bytes above the target must be one executable filler.
      const bool startFree = oldOffset >= 2 || AllOneFiller(code + oldOffset, 2 - oldOffset);
      if (!startFree || !aboveExecutable || !AllOneFiller(code - 5, 5)) return false;
      t.patchAbove = true;
    }
  }
  t.size = static_cast<uint8_t>(newOffset);
  *out = t;
  return true;
}

void AppendRelay(Trampoline& trampoline, uint64_t replacement) {
  // This needs size at most kTrampolineLimit, so the 14 bytes fit inside the slot.
  AbsoluteJump(trampoline.code + trampoline.size, replacement);
}

bool PlanPatch(uint64_t target, uint64_t relay, bool patchAbove, Patch* out) {
  Patch p;
  p.address = patchAbove ? target - 5 : target;
  p.size = patchAbove ? kAbovePatchSize : kPatchSize;
  // rel32 counts from the end of the 5-byte E9. With patchAbove, that end is the target itself.
  const int64_t displacement = static_cast<int64_t>(relay) - static_cast<int64_t>(p.address + 5);
  if (!FitsInt32(displacement)) return false;
  p.bytes[0] = 0xE9;
  Put32(p.bytes + 1, static_cast<uint32_t>(static_cast<int32_t>(displacement)));
  if (patchAbove) {
    p.bytes[5] = 0xEB;
    p.bytes[6] = 0xF9;  // 7 bytes back, onto the E9
  }
  *out = p;
  return true;
}

uint64_t ImportThunkPointer(const uint8_t* code, size_t available, uint64_t address) {
  // The displacement counts from the end of the 6-byte instruction. The result is where the
  // pointer is stored, not the address it jumps to.
  if (available < 6 || code[0] != 0xFF || code[1] != 0x25) return 0;
  const int32_t displacement = static_cast<int32_t>(code[2] | code[3] << 8 | code[4] << 16 |
                                                    static_cast<uint32_t>(code[5]) << 24);
  return address + 6 + static_cast<int64_t>(displacement);
}

uint64_t MoveIntoTrampoline(uint64_t ip, uint64_t target, uint64_t trampoline, const Trampoline& t) {
  // Only an exact instruction start matches. Any other address, including one inside an
  // instruction, stays where it is.
  for (int i = 0; i < t.instructionCount; ++i)
    if (ip == target + t.oldOffsets[i]) return trampoline + t.newOffsets[i];
  return ip;
}

uint64_t MoveOutOfTrampoline(uint64_t ip, uint64_t target, uint64_t trampoline, const Trampoline& t) {
  // A thread stopped in the middle of an emitted absolute jump or call is left in the trampoline.
  for (int i = 0; i < t.instructionCount; ++i)
    if (ip == trampoline + t.newOffsets[i]) return target + t.oldOffsets[i];
  return ip;
}

}  // namespace sl::hooks
