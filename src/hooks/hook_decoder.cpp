#include "hooks/hook_decoder.h"

#include <array>

namespace sl::hooks {
namespace {

// Opcode attributes: operand bytes that follow the opcode.
enum Attr : uint8_t {
  kNone = 0,
  kM = 1 << 0,       // ModRM (with SIB and displacement as it says)
  kI8 = 1 << 1,      // 8-bit immediate
  kI16 = 1 << 2,     // 16-bit immediate
  kIz = 1 << 3,      // 16-bit with 66, else 32-bit
  kIv = 1 << 4,      // MOV r, imm: 64-bit with REX.W, 16 with 66, else 32
  kMoffs = 1 << 5,   // MOV moffs: 64-bit address, 32 with 67
  kRel = 1 << 6,     // the immediate is a branch displacement
  kBad = 1 << 7,     // invalid in 64-bit mode or not handled
};

using Table = std::array<uint8_t, 256>;

constexpr void Set(Table& t, int first, int last, uint8_t attr) {
  for (int i = first; i <= last; ++i) t[i] = attr;
}

constexpr Table MakeOneByte() {
  Table t{};
  // ALU blocks 00-3F: r/m forms, AL/eAX immediate forms; the rest invalid in 64-bit mode.
  for (int row = 0; row < 0x40; row += 8) {
    Set(t, row, row + 3, kM);
    t[row + 4] = kI8;
    t[row + 5] = kIz;
    t[row + 6] = kBad;
    t[row + 7] = kBad;
  }
  t[0x0F] = kNone;  // escape, handled apart
  Set(t, 0x40, 0x4F, kNone);  // REX, handled apart
  Set(t, 0x50, 0x5F, kNone);
  Set(t, 0x60, 0x62, kBad);   // PUSHA, POPA, BOUND/EVEX
  t[0x63] = kM;
  t[0x68] = kIz;
  t[0x69] = kM | kIz;
  t[0x6A] = kI8;
  t[0x6B] = kM | kI8;
  Set(t, 0x6C, 0x6F, kNone);
  Set(t, 0x70, 0x7F, kI8 | kRel);
  t[0x80] = kM | kI8;
  t[0x81] = kM | kIz;
  t[0x82] = kBad;
  t[0x83] = kM | kI8;
  Set(t, 0x84, 0x8F, kM);
  Set(t, 0x90, 0x9F, kNone);
  t[0x9A] = kBad;
  Set(t, 0xA0, 0xA3, kMoffs);
  Set(t, 0xA4, 0xA7, kNone);
  t[0xA8] = kI8;
  t[0xA9] = kIz;
  Set(t, 0xAA, 0xAF, kNone);
  Set(t, 0xB0, 0xB7, kI8);
  Set(t, 0xB8, 0xBF, kIv);
  t[0xC0] = kM | kI8;
  t[0xC1] = kM | kI8;
  t[0xC2] = kI16;
  t[0xC3] = kNone;
  t[0xC4] = kBad;  // VEX
  t[0xC5] = kBad;
  t[0xC6] = kM | kI8;
  t[0xC7] = kM | kIz;
  t[0xC8] = kI16 | kI8;  // ENTER
  t[0xC9] = kNone;
  t[0xCA] = kI16;
  t[0xCB] = kNone;
  t[0xCC] = kNone;
  t[0xCD] = kI8;
  t[0xCE] = kBad;
  t[0xCF] = kNone;
  Set(t, 0xD0, 0xD3, kM);
  Set(t, 0xD4, 0xD6, kBad);
  t[0xD7] = kNone;
  Set(t, 0xD8, 0xDF, kBad);  // x87: its many undefined register forms are not worth a table
  Set(t, 0xE0, 0xE3, kI8 | kRel);
  Set(t, 0xE4, 0xE7, kI8);
  t[0xE8] = kIz | kRel;
  t[0xE9] = kIz | kRel;
  t[0xEA] = kBad;
  t[0xEB] = kI8 | kRel;
  Set(t, 0xEC, 0xEF, kNone);
  t[0xF1] = kNone;
  t[0xF4] = kNone;
  t[0xF5] = kNone;
  t[0xF6] = kM;  // TEST r/m8, imm8 for /0 and /1: added in Decode
  t[0xF7] = kM;
  Set(t, 0xF8, 0xFD, kNone);
  t[0xFE] = kM;
  t[0xFF] = kM;
  return t;
}

constexpr Table MakeTwoByte() {
  Table t{};
  Set(t, 0x00, 0x01, kBad);  // system groups: LLDT, LGDT, VMCALL and the like
  Set(t, 0x02, 0x03, kM);
  t[0x04] = kBad;
  Set(t, 0x05, 0x09, kNone);  // SYSCALL, CLTS, SYSRET, INVD, WBINVD
  t[0x0A] = kBad;
  t[0x0B] = kNone;  // UD2
  t[0x0C] = kBad;
  t[0x0D] = kBad;   // PREFETCH/PREFETCHW: register forms differ between decoders
  t[0x0E] = kBad;   // FEMMS, 3DNow!
  t[0x0F] = kBad;   // 3DNow!
  Set(t, 0x10, 0x1F, kM);
  Set(t, 0x19, 0x1D, kBad);  // reserved hint NOPs
  Set(t, 0x20, 0x23, kBad);  // MOV to and from control and debug registers
  Set(t, 0x24, 0x27, kBad);
  Set(t, 0x28, 0x2F, kM);
  Set(t, 0x30, 0x35, kNone);  // WRMSR, RDTSC, RDMSR, RDPMC, SYSENTER, SYSEXIT
  t[0x36] = kBad;
  t[0x37] = kNone;  // GETSEC
  t[0x38] = kM;     // three-byte map, ModRM only
  t[0x39] = kBad;
  t[0x3A] = kM | kI8;  // three-byte map with an 8-bit immediate
  Set(t, 0x3B, 0x3F, kBad);
  Set(t, 0x40, 0x7F, kM);
  Set(t, 0x70, 0x73, kM | kI8);
  t[0x77] = kNone;  // EMMS
  Set(t, 0x78, 0x79, kBad);  // VMREAD/VMWRITE or SSE4a EXTRQ/INSERTQ by prefix
  Set(t, 0x7A, 0x7B, kBad);
  Set(t, 0x80, 0x8F, kIz | kRel);
  Set(t, 0x90, 0x9F, kM);
  Set(t, 0xA0, 0xA2, kNone);  // PUSH FS, POP FS, CPUID
  t[0xA3] = kM;
  t[0xA4] = kM | kI8;
  t[0xA5] = kM;
  Set(t, 0xA6, 0xA7, kBad);
  Set(t, 0xA8, 0xAA, kNone);  // PUSH GS, POP GS, RSM
  t[0xAB] = kM;
  t[0xAC] = kM | kI8;
  Set(t, 0xAD, 0xB8, kM);
  t[0xB9] = kBad;  // UD1
  t[0xBA] = kM | kI8;
  Set(t, 0xBB, 0xC1, kM);
  t[0xC2] = kM | kI8;
  t[0xC3] = kM;
  Set(t, 0xC4, 0xC6, kM | kI8);
  t[0xC7] = kM;
  Set(t, 0xC8, 0xCF, kNone);  // BSWAP
  Set(t, 0xD0, 0xFE, kM);
  t[0xFF] = kBad;  // UD0
  return t;
}

constexpr Table kOneByte = MakeOneByte();
constexpr Table kTwoByte = MakeTwoByte();

uint32_t PrefixFlag(uint8_t b) {
  switch (b) {
    case 0x66: return kPrefixOperandSize;
    case 0x67: return kPrefixAddressSize;
    case 0xF0: return kPrefixLock;
    case 0xF2: return kPrefixRepNE;
    case 0xF3: return kPrefixRep;
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65: return kPrefixSegment;
    default: return 0;
  }
}

Instruction Fail(Instruction in) {
  in.flags |= kDecodeError;
  return in;
}

// The LOCK prefix is valid only on these read-modify-write forms, and only with a memory operand.
bool Lockable(const Instruction& in) {
  if (in.mod == 3 || !(in.flags & kHasModRM)) return false;
  if (in.opcode == 0x0F) {
    switch (in.opcode2) {
      case 0xB0: case 0xB1: case 0xC0: case 0xC1: case 0xAB: case 0xB3: case 0xBB: return true;
      case 0xC7: return in.reg == 1;
      case 0xBA: return in.reg >= 5;
      default: return false;
    }
  }
  if (in.opcode < 0x40) return (in.opcode & 7) <= 1 && (in.opcode >> 3) != 7;  // not CMP
  switch (in.opcode) {
    case 0x80: case 0x81: case 0x83: return in.reg != 7;
    case 0x86: case 0x87: return true;
    case 0xF6: case 0xF7: return in.reg == 2 || in.reg == 3;
    case 0xFE: case 0xFF: return in.reg <= 1;
    default: return false;
  }
}

// Escaped opcodes: which of no prefix, 66, F3, F2 select a defined instruction (for SSE they
// are part of the opcode), and whether the ModRM must name a register or memory.
enum Allowed : uint8_t { kP0 = 1, kP66 = 2, kPF3 = 4, kPF2 = 8, kAll = 15, kRegOnly = 16, kMemOnly = 32 };

struct EscapedRule {
  uint8_t first, last, allowed;
};

// 0F xx; unlisted opcodes the table above accepts take no prefix or 66 (operand size).
constexpr EscapedRule kTwoByteRules[] = {
    {0x10, 0x11, kAll}, {0x12, 0x12, kAll}, {0x13, 0x13, kP0 | kP66 | kMemOnly}, {0x14, 0x15, kP0 | kP66},
    {0x16, 0x16, kP0 | kP66 | kPF3}, {0x17, 0x17, kP0 | kP66 | kMemOnly}, {0x18, 0x18, kP0 | kMemOnly},
    {0x1E, 0x1E, kP0 | kP66 | kPF3}, {0x28, 0x29, kP0 | kP66}, {0x2A, 0x2A, kAll},
    {0x2B, 0x2B, kP0 | kP66 | kMemOnly}, {0x2C, 0x2D, kAll}, {0x2E, 0x2F, kP0 | kP66},
    {0x50, 0x50, kP0 | kP66 | kRegOnly}, {0x51, 0x51, kAll}, {0x52, 0x53, kP0 | kPF3}, {0x54, 0x57, kP0 | kP66},
    {0x58, 0x5A, kAll}, {0x5B, 0x5B, kP0 | kP66 | kPF3}, {0x5C, 0x5F, kAll}, {0x60, 0x6B, kP0 | kP66},
    {0x6C, 0x6D, kP66}, {0x6E, 0x6E, kP0 | kP66}, {0x6F, 0x6F, kP0 | kP66 | kPF3}, {0x70, 0x70, kAll},
    {0x71, 0x73, kP0 | kP66 | kRegOnly}, {0x74, 0x76, kP0 | kP66}, {0x77, 0x77, kP0}, {0x7C, 0x7D, kP66 | kPF2},
    {0x7E, 0x7F, kP0 | kP66 | kPF3}, {0xB8, 0xB8, kPF3}, {0xBC, 0xBD, kP0 | kP66 | kPF3}, {0xC2, 0xC2, kAll},
    {0xC3, 0xC3, kP0 | kMemOnly}, {0xC4, 0xC4, kP0 | kP66}, {0xC5, 0xC5, kP0 | kP66 | kRegOnly},
    {0xC6, 0xC6, kP0 | kP66}, {0xD0, 0xD0, kP66 | kPF2}, {0xD1, 0xD5, kP0 | kP66}, {0xD6, 0xD6, kP66},
    {0xD7, 0xD7, kP0 | kP66 | kRegOnly}, {0xD8, 0xE5, kP0 | kP66}, {0xE6, 0xE6, kP66 | kPF3 | kPF2},
    {0xE7, 0xE7, kP0 | kP66 | kMemOnly}, {0xE8, 0xEF, kP0 | kP66}, {0xF0, 0xF0, kPF2 | kMemOnly},
    {0xF1, 0xF6, kP0 | kP66}, {0xF7, 0xF7, kP0 | kP66 | kRegOnly}, {0xF8, 0xFE, kP0 | kP66},
};

// 0F 38 xx and 0F 3A xx: the SSSE3 and SSE4 instructions; anything else is refused.
constexpr EscapedRule k0F38Rules[] = {
    {0x00, 0x0B, kP0 | kP66}, {0x10, 0x10, kP66}, {0x14, 0x15, kP66}, {0x17, 0x17, kP66},
    {0x1C, 0x1E, kP0 | kP66}, {0x20, 0x25, kP66}, {0x28, 0x29, kP66}, {0x2A, 0x2A, kP66 | kMemOnly},
    {0x2B, 0x2B, kP66}, {0x30, 0x35, kP66}, {0x37, 0x41, kP66}, {0xF0, 0xF1, kP0 | kP66 | kMemOnly},
};
constexpr EscapedRule k0F3ARules[] = {
    {0x08, 0x0E, kP66}, {0x0F, 0x0F, kP0 | kP66}, {0x14, 0x17, kP66}, {0x20, 0x22, kP66},
    {0x40, 0x42, kP66}, {0x60, 0x63, kP66},
};

template <size_t N>
const EscapedRule* FindRule(const EscapedRule (&rules)[N], uint8_t opcode) {
  for (const EscapedRule& r : rules)
    if (opcode >= r.first && opcode <= r.last) return &r;
  return nullptr;
}

bool EscapedFormAllowed(const Instruction& in) {
  const bool p66 = in.prefixes & kPrefixOperandSize, f3 = in.prefixes & kPrefixRep, f2 = in.prefixes & kPrefixRepNE;
  if (p66 + f3 + f2 > 1) return false;  // which one selects the instruction differs by decoder
  const uint8_t used = f3 ? kPF3 : f2 ? kPF2 : p66 ? kP66 : kP0;
  const EscapedRule* rule = nullptr;
  static constexpr EscapedRule kPlain = {0, 0, kP0 | kP66};
  if (in.opcode2 == 0x38) {
    rule = FindRule(k0F38Rules, in.opcode3);
  } else if (in.opcode2 == 0x3A) {
    rule = FindRule(k0F3ARules, in.opcode3);
  } else {
    rule = FindRule(kTwoByteRules, in.opcode2);
    if (!rule) rule = &kPlain;
  }
  if (!rule || !(rule->allowed & used)) return false;
  if ((rule->allowed & kRegOnly) && in.mod != 3) return false;
  if ((rule->allowed & kMemOnly) && in.mod == 3) return false;
  return true;
}

// ModRM forms left undefined by their opcode group.
bool UndefinedForm(const Instruction& in) {
  if (in.opcode == 0x0F) {
    if (in.opcode2 == 0xAE && in.mod == 3) return in.modrm != 0xE8 && in.modrm != 0xF0 && in.modrm != 0xF8;
    switch (in.opcode2) {
      case 0x1E: return !((in.prefixes & kPrefixRep) && (in.modrm == 0xFA || in.modrm == 0xFB));  // ENDBR only
      case 0x1F: return in.reg != 0;                                    // NOP r/m
      case 0xBA: return in.reg < 4;                                     // BT, BTS, BTR, BTC
      case 0xB2: case 0xB4: case 0xB5: return in.mod == 3;              // LSS, LFS, LGS
      case 0x71: case 0x72:
        if (in.reg != 2 && in.reg != 4 && in.reg != 6) return true;
        break;
      case 0x73:
        if (!(in.reg == 2 || in.reg == 6 || ((in.reg == 3 || in.reg == 7) && (in.prefixes & kPrefixOperandSize))))
          return true;
        break;
      default: break;
    }
    if (in.opcode2 == 0xC7) return !((in.reg == 1 && in.mod != 3) || (in.reg >= 6 && in.mod == 3));
    return !EscapedFormAllowed(in);
  }
  switch (in.opcode) {
    case 0x8C: case 0x8E: return in.reg > 5 || (in.rex & 0x04);  // segment registers 0-5
    case 0x8D: return in.mod == 3;                              // LEA needs memory
    case 0x8F: return in.reg != 0;                              // POP r/m only (XOP otherwise)
    case 0xC6: case 0xC7: return in.reg != 0;                   // MOV r/m, imm (XABORT/XBEGIN refused)
    case 0xFE: return in.reg > 1;
    case 0xFF: return in.reg == 7 || ((in.reg == 3 || in.reg == 5) && in.mod == 3);
    default: return false;
  }
}

uint64_t ReadLittle(const uint8_t* p, int size) {
  uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

Instruction Decode(const uint8_t* code, size_t available) {
  Instruction in;
  const size_t limit = available < 15 ? available : 15;
  size_t pos = 0;
  auto have = [&](size_t n) { return pos + n <= limit; };

  // Legacy prefixes, at most 16 of them (the 15-byte limit is the real bound).
  while (have(1) && PrefixFlag(code[pos]) != 0 && in.prefixCount < 16) {
    in.prefixes |= PrefixFlag(code[pos]);
    ++in.prefixCount;
    ++pos;
  }
  if (have(1) && (code[pos] & 0xF0) == 0x40) in.rex = code[pos++];
  if (!have(1)) return Fail(in);
  // A legacy prefix after REX would cancel it: a form no compiler emits.
  if (PrefixFlag(code[pos]) != 0 || (code[pos] & 0xF0) == 0x40) return Fail(in);

  in.opcode = code[pos++];
  uint8_t attr = kOneByte[in.opcode];
  if (in.opcode == 0x0F) {
    if (!have(1)) return Fail(in);
    in.opcode2 = code[pos++];
    in.opcodeLength = 2;
    attr = kTwoByte[in.opcode2];
    if (in.opcode2 == 0x38 || in.opcode2 == 0x3A) {
      if (!have(1)) return Fail(in);
      in.opcode3 = code[pos++];
      in.opcodeLength = 3;
    }
  }
  if (attr & kBad) return Fail(in);
  const bool operand16 = (in.prefixes & kPrefixOperandSize) && !(in.rex & 0x08);
  // A 16-bit branch displacement is read differently by Intel and AMD: refuse it.
  if ((attr & kRel) && (in.prefixes & kPrefixOperandSize)) return Fail(in);

  if (attr & kM) {
    if (!have(1)) return Fail(in);
    in.flags |= kHasModRM;
    in.modrm = code[pos++];
    in.mod = in.modrm >> 6;
    in.reg = (in.modrm >> 3) & 7;
    in.rm = in.modrm & 7;
    if (in.mod != 3 && in.rm == 4) {
      if (!have(1)) return Fail(in);
      in.flags |= kHasSIB;
      in.sib = code[pos++];
      in.scale = in.sib >> 6;
      in.index = (in.sib >> 3) & 7;
      in.base = in.sib & 7;
    }
    if (in.mod == 1) in.displacementSize = 1;
    if (in.mod == 2) in.displacementSize = 4;
    if (in.mod == 0 && in.rm == 5) {
      in.displacementSize = 4;
      in.flags |= kRipRelative;
    }
    if (in.mod == 0 && (in.flags & kHasSIB) && in.base == 5) in.displacementSize = 4;
    if (in.displacementSize) {
      if (!have(in.displacementSize)) return Fail(in);
      in.flags |= kHasDisplacement;
      in.displacementOffset = static_cast<uint8_t>(pos);
      uint64_t raw = ReadLittle(code + pos, in.displacementSize);
      in.displacement = in.displacementSize == 1 ? static_cast<int8_t>(raw) : static_cast<int32_t>(raw);
      pos += in.displacementSize;
    }
    if (UndefinedForm(in)) return Fail(in);
    // TEST r/m, imm is /0 and /1 of F6 and F7.
    if (in.opcode == 0xF6 && in.reg <= 1) attr |= kI8;
    if (in.opcode == 0xF7 && in.reg <= 1) attr |= kIz;
  }

  if ((in.prefixes & kPrefixLock) && !Lockable(in)) return Fail(in);
  // An address-size prefix on an instruction without an address: decoders disagree on it.
  const bool addresses = ((in.flags & kHasModRM) && in.mod != 3) || (attr & kMoffs) || in.opcode == 0xE3 ||
                         (in.opcode >= 0xA4 && in.opcode <= 0xAF) || in.opcode == 0x6C || in.opcode == 0x6D ||
                         in.opcode == 0x6E || in.opcode == 0x6F || in.opcode == 0xD7;
  if ((in.prefixes & kPrefixAddressSize) && !addresses) return Fail(in);

  uint8_t immediate = 0;
  if (attr & kI16) immediate = 2;
  if (attr & kIz) immediate = operand16 ? 2 : 4;
  if (attr & kIv) immediate = (in.rex & 0x08) ? 8 : operand16 ? 2 : 4;
  if (attr & kMoffs) immediate = (in.prefixes & kPrefixAddressSize) ? 4 : 8;
  if ((attr & kI8) && !(attr & kI16)) immediate = 1;
  if (immediate) {
    if (!have(immediate)) return Fail(in);
    in.flags |= kHasImmediate;
    if (attr & kRel) in.flags |= kRelativeBranch;
    in.immediateSize = immediate;
    in.immediateOffset = static_cast<uint8_t>(pos);
    in.immediate = ReadLittle(code + pos, immediate);
    pos += immediate;
  }
  if ((attr & kI16) && (attr & kI8)) {  // ENTER iw, ib
    if (!have(1)) return Fail(in);
    in.flags |= kHasImmediate2;
    in.immediate2Size = 1;
    pos += 1;
  }
  in.length = static_cast<uint8_t>(pos);
  return in;
}

}  // namespace sl::hooks
