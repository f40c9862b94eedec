// Instruction lengths and fields for the forms function entries are made of, and the forms the
// decoder refuses.
#include <gtest/gtest.h>

#include <vector>

#include "hooks/hook_decoder.h"

namespace sl::hooks {
namespace {

// One table row: text labels failure messages, bytes hold exactly one instruction, and flags lists
// bits that must be set, possibly among others.
struct Case {
  const char* text;
  std::vector<uint8_t> bytes;
  int length;  // 0: refused
  uint32_t flags;
};

class DecoderTable : public ::testing::TestWithParam<Case> {};

TEST_P(DecoderTable, LengthAndFlags) {
  const Case& c = GetParam();
  // Sixteen 0xCC bytes follow the instruction, so the decoder always has more input than the
  // 15-byte maximum. An accepted length must take none of them: push rbp followed by int3s still
  // decodes as 1.
  std::vector<uint8_t> padded = c.bytes;
  padded.resize(c.bytes.size() + 16, 0xCC);
  const Instruction in = Decode(padded.data(), padded.size());
  // A refused row is judged on the padded bytes, so its refusal cannot come from running out of
  // input.
  if (c.length == 0) {
    EXPECT_FALSE(in.Ok()) << c.text;
    return;
  }
  ASSERT_TRUE(in.Ok()) << c.text;
  EXPECT_EQ(in.length, c.length) << c.text;
  // Masking with the expected bits checks only those bits, so extra flags set by the decoder still
  // pass.
  EXPECT_EQ(in.flags & c.flags, c.flags) << c.text;
  // Nothing read past the bytes that make the instruction.
  EXPECT_TRUE(Decode(c.bytes.data(), c.bytes.size()).Ok()) << c.text;
  // One byte short must fail. For sub rsp, 0x1000 the six bytes lack the last immediate byte; for
  // one-byte rows the size is zero.
  EXPECT_FALSE(Decode(c.bytes.data(), c.bytes.size() - 1).Ok()) << c.text;
}

// The rows cover prefixes, ModRM with SIB and displacement, immediates sized by prefix and opcode,
// relative and RIP-relative operands, and refused encodings. 66 makes B8 take two immediate bytes,
// and 67 shrinks A0's offset from eight bytes to four. F6 and F7 carry an immediate only with reg
// 0 (test), so not dword [rcx] is two bytes. The last two rows straddle the 15-byte limit:
// fourteen 66 prefixes plus a nop are accepted, fifteen are refused.
INSTANTIATE_TEST_SUITE_P(Forms, DecoderTable, ::testing::Values(
    Case{"push rbp", {0x55}, 1, 0},
    Case{"push r12", {0x41, 0x54}, 2, 0},
    Case{"mov rbp, rsp", {0x48, 0x89, 0xE5}, 3, kHasModRM},
    Case{"sub rsp, 0x28", {0x48, 0x83, 0xEC, 0x28}, 4, kHasModRM | kHasImmediate},
    Case{"sub rsp, 0x1000", {0x48, 0x81, 0xEC, 0x00, 0x10, 0x00, 0x00}, 7, kHasModRM | kHasImmediate},
    Case{"mov [rsp+8], rbx", {0x48, 0x89, 0x5C, 0x24, 0x08}, 5, kHasModRM | kHasSIB | kHasDisplacement},
    Case{"mov rax, [rip+x]", {0x48, 0x8B, 0x05, 1, 2, 3, 4}, 7, kRipRelative | kHasDisplacement},
    Case{"cmp byte [rip+x], 0", {0x80, 0x3D, 1, 2, 3, 4, 0}, 7, kRipRelative | kHasImmediate},
    Case{"mov eax, [rbp+disp32]", {0x8B, 0x85, 1, 2, 3, 4}, 6, kHasDisplacement},
    Case{"lea rax, [rax*4+disp32]", {0x48, 0x8D, 0x04, 0x85, 1, 2, 3, 4}, 8, kHasSIB | kHasDisplacement},
    Case{"mov rax, imm64", {0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8}, 10, kHasImmediate},
    Case{"mov ax, imm16", {0x66, 0xB8, 1, 2}, 4, kHasImmediate},
    Case{"mov eax, imm32", {0xB8, 1, 2, 3, 4}, 5, kHasImmediate},
    Case{"mov al, moffs64", {0xA0, 1, 2, 3, 4, 5, 6, 7, 8}, 9, kHasImmediate},
    Case{"mov al, moffs32 (67)", {0x67, 0xA0, 1, 2, 3, 4}, 6, kHasImmediate},
    Case{"test byte [rcx], 1", {0xF6, 0x01, 0x01}, 3, kHasImmediate},
    Case{"not dword [rcx]", {0xF7, 0x11}, 2, kHasModRM},
    Case{"test ecx, imm32", {0xF7, 0xC1, 1, 2, 3, 4}, 6, kHasImmediate},
    Case{"test cx, imm16", {0x66, 0xF7, 0xC1, 1, 2}, 5, kHasImmediate},
    Case{"enter 16, 0", {0xC8, 0x10, 0x00, 0x00}, 4, kHasImmediate | kHasImmediate2},
    Case{"ret 8", {0xC2, 0x08, 0x00}, 3, kHasImmediate},
    Case{"call rel32", {0xE8, 1, 2, 3, 4}, 5, kRelativeBranch},
    Case{"jmp rel8", {0xEB, 0x10}, 2, kRelativeBranch},
    Case{"jne rel32", {0x0F, 0x85, 1, 2, 3, 4}, 6, kRelativeBranch},
    Case{"loop rel8", {0xE2, 0x10}, 2, kRelativeBranch},
    Case{"jmp [rip+x]", {0xFF, 0x25, 0, 0, 0, 0}, 6, kRipRelative},
    Case{"lock cmpxchg [rcx], edx", {0xF0, 0x0F, 0xB1, 0x11}, 4, kHasModRM},
    Case{"movaps xmm0, [rsp+0x20]", {0x0F, 0x28, 0x44, 0x24, 0x20}, 5, kHasSIB},
    Case{"movdqu xmm1, [rax]", {0xF3, 0x0F, 0x6F, 0x08}, 4, kHasModRM},
    Case{"pshufd xmm0, xmm1, 0x1B", {0x66, 0x0F, 0x70, 0xC1, 0x1B}, 5, kHasImmediate},
    Case{"pshufb xmm0, xmm1", {0x66, 0x0F, 0x38, 0x00, 0xC1}, 5, kHasModRM},
    Case{"palignr xmm0, xmm1, 4", {0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x04}, 6, kHasImmediate},
    Case{"mov rax, gs:[0x30]", {0x65, 0x48, 0x8B, 0x04, 0x25, 0x30, 0, 0, 0}, 9, kHasSIB | kHasDisplacement},
    Case{"nop word cs:[rax+rax]", {0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0, 0, 0, 0}, 10, kHasSIB},
    Case{"fld qword [rsp] (x87, refused)", {0xDD, 0x04, 0x24}, 0, 0},
    Case{"lock add [rcx], eax", {0xF0, 0x01, 0x01}, 3, kHasModRM},
    Case{"lock add ecx, eax (register: refused)", {0xF0, 0x01, 0xC1}, 0, 0},
    Case{"lock mov (refused)", {0xF0, 0x89, 0x01}, 0, 0},
    Case{"lea with a register operand (refused)", {0x8D, 0xC3}, 0, 0},
    Case{"ff /7 (refused)", {0xFF, 0xFF}, 0, 0},
    Case{"syscall", {0x0F, 0x05}, 2, 0},
    Case{"int3", {0xCC}, 1, 0},
    Case{"VEX vmovaps (refused)", {0xC5, 0xF8, 0x28, 0xC1}, 0, 0},
    Case{"EVEX (refused)", {0x62, 0xF1, 0x7C, 0x48, 0x28, 0xC1}, 0, 0},
    Case{"push es, invalid in 64-bit", {0x06}, 0, 0},
    Case{"jmp rel16 (66, refused)", {0x66, 0xE9, 1, 2}, 0, 0},
    Case{"REX then legacy prefix (refused)", {0x48, 0x66, 0x90}, 0, 0},
    Case{"fourteen prefixes, fifteen bytes", {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                       0x66, 0x90}, 15, 0},
    Case{"sixteen bytes (refused)", {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                                0x66, 0x90}, 0, 0}));

// Traced: 66 sets the operand-size prefix, 41 is REX with only B set, and 81 takes ModRM 7C (mod
// 1, reg 7, rm 4), so SIB 24 follows (base 4, index 4). The disp8 08 sits at offset 5, and 66
// makes the immediate two bytes: 34 12 at offset 6 reads as 0x1234. Base stays the raw field 4,
// with REX.B kept in rex.
TEST(Decoder, FieldsOfOneInstruction) {
  const uint8_t bytes[] = {0x66, 0x41, 0x81, 0x7C, 0x24, 0x08, 0x34, 0x12};  // cmp word [r12+8], 0x1234
  const Instruction in = Decode(bytes, sizeof bytes);
  ASSERT_TRUE(in.Ok());
  EXPECT_EQ(in.length, 8);
  EXPECT_EQ(in.prefixes, static_cast<uint32_t>(kPrefixOperandSize));
  EXPECT_EQ(in.rex, 0x41);
  EXPECT_EQ(in.opcode, 0x81);
  EXPECT_EQ(in.mod, 1);
  EXPECT_EQ(in.reg, 7);
  EXPECT_EQ(in.rm, 4);
  EXPECT_EQ(in.base, 4);
  EXPECT_EQ(in.index, 4);
  EXPECT_EQ(in.displacement, 8);
  EXPECT_EQ(in.displacementOffset, 5);
  EXPECT_EQ(in.immediateSize, 2);
  EXPECT_EQ(in.immediate, 0x1234u);
  EXPECT_EQ(in.immediateOffset, 6);
}

// ModRM 45 is mod 1, rm 5, that is [rbp+disp8]. F8 as a signed byte must come out as -8, not 248.
// Zero bytes of input are refused.
TEST(Decoder, NegativeDisplacementIsSignExtended) {
  const uint8_t bytes[] = {0x48, 0x8B, 0x45, 0xF8};  // mov rax, [rbp-8]
  EXPECT_EQ(Decode(bytes, sizeof bytes).displacement, -8);
  EXPECT_FALSE(Decode(bytes, 0).Ok());
}

}  // namespace
}  // namespace sl::hooks
