#pragma once
// x86-64 instruction-length decoder for the hooking engine: enough of the encoding to copy a
// function's first instructions elsewhere. Instructions it does not know (VEX/EVEX/XOP,
// 3DNow!, forms invalid in 64-bit mode, operand-size-prefixed relative branches) are refused
// rather than guessed, so a refused function simply stays unhooked.

#include <cstddef>
#include <cstdint>

namespace sl::hooks {

enum DecodeFlags : uint32_t {
  kDecodeError = 1u << 0,
  kHasModRM = 1u << 1,
  kHasSIB = 1u << 2,
  kHasDisplacement = 1u << 3,
  kHasImmediate = 1u << 4,
  kHasImmediate2 = 1u << 5,     // ENTER's second immediate
  kRelativeBranch = 1u << 6,    // the immediate is a branch displacement
  kRipRelative = 1u << 7,       // ModRM mod 00, r/m 101
};

enum PrefixFlags : uint32_t {
  kPrefixOperandSize = 1u << 0,  // 66
  kPrefixAddressSize = 1u << 1,  // 67
  kPrefixLock = 1u << 2,         // F0
  kPrefixRepNE = 1u << 3,        // F2
  kPrefixRep = 1u << 4,          // F3
  kPrefixSegment = 1u << 5,      // 26 2E 36 3E 64 65
};

struct Instruction {
  uint8_t length = 0;
  uint32_t flags = 0;
  uint32_t prefixes = 0;
  uint8_t prefixCount = 0;
  uint8_t rex = 0;            // 0 when absent
  uint8_t opcode = 0;         // first opcode byte (0x0F for the escaped maps)
  uint8_t opcode2 = 0;        // second byte after 0F (0x38/0x3A for three-byte maps)
  uint8_t opcode3 = 0;        // third byte of 0F 38 / 0F 3A
  uint8_t opcodeLength = 1;
  uint8_t modrm = 0, mod = 0, reg = 0, rm = 0;
  uint8_t sib = 0, scale = 0, index = 0, base = 0;
  uint8_t displacementSize = 0;
  uint8_t displacementOffset = 0;
  int32_t displacement = 0;
  uint8_t immediateSize = 0;  // first immediate (or branch displacement)
  uint8_t immediateOffset = 0;
  uint64_t immediate = 0;
  uint8_t immediate2Size = 0;

  bool Ok() const { return (flags & kDecodeError) == 0; }
};

// Decodes the instruction at `code`, reading at most `available` bytes (and never more than 15).
Instruction Decode(const uint8_t* code, size_t available);

}  // namespace sl::hooks
