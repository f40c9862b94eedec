// Trampolines built on byte buffers at chosen addresses: what each rebuilding rule emits and
// when a function is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hooks/hook_trampoline.h"

namespace sl::hooks {
namespace {

constexpr uint64_t kTarget = 0x140001000;
constexpr uint64_t kSlot = 0x13FFF0040;  // 64 KiB below

std::vector<uint8_t> Padded(std::vector<uint8_t> code) {
  code.resize(64, 0x41);
  return code;
}

bool Build(const std::vector<uint8_t>& code, Trampoline* t, uint64_t slot = kSlot) {
  const std::vector<uint8_t> padded = Padded(code);
  return BuildTrampoline(padded.data(), padded.size(), kTarget, slot, false, t);
}

uint64_t Read64(const uint8_t* p) {
  uint64_t v = 0;
  std::memcpy(&v, p, 8);
  return v;
}

int32_t Read32(const uint8_t* p) {
  int32_t v = 0;
  std::memcpy(&v, p, 4);
  return v;
}

TEST(Trampoline, PlainPrologueIsCopiedAndJumpsBack) {
  Trampoline t;
  // mov [rsp+8], rbx; push rdi; sub rsp, 0x20
  ASSERT_TRUE(Build({0x48, 0x89, 0x5C, 0x24, 0x08, 0x57, 0x48, 0x83, 0xEC, 0x20}, &t));
  EXPECT_EQ(t.size, 5 + 14);
  EXPECT_EQ(t.code[5], 0xFF);
  EXPECT_EQ(t.code[6], 0x25);
  EXPECT_EQ(Read32(t.code + 7), 0);
  EXPECT_EQ(Read64(t.code + 11), kTarget + 5);
  EXPECT_EQ(t.instructionCount, 2);
  EXPECT_FALSE(t.patchAbove);
}

TEST(Trampoline, RipRelativeOperandAddressesTheSamePlace) {
  Trampoline t;
  // mov rax, [rip+0x100]; then ret
  ASSERT_TRUE(Build({0x48, 0x8B, 0x05, 0x00, 0x01, 0x00, 0x00, 0xC3}, &t));
  const uint64_t absolute = kTarget + 7 + 0x100;
  EXPECT_EQ(kSlot + 7 + Read32(t.code + 3), absolute);
  // cmp byte [rip+x], 5: the displacement lies before the immediate, which stays.
  ASSERT_TRUE(Build({0x80, 0x3D, 0x10, 0x00, 0x00, 0x00, 0x05, 0xC3}, &t));
  EXPECT_EQ(kSlot + 7 + Read32(t.code + 2), kTarget + 7 + 0x10);
  EXPECT_EQ(t.code[6], 0x05);
}

TEST(Trampoline, RipRelativeOutOfReachOfTheSlotIsRefused) {
  Trampoline t;
  // [rip+0x7FFFFFF0] from the target is beyond 2 GiB from a slot 64 KiB below.
  EXPECT_FALSE(Build({0x48, 0x8B, 0x05, 0xF0, 0xFF, 0xFF, 0x7F, 0xC3}, &t));
}

TEST(Trampoline, IndirectJumpThroughRipEndsTheFunction) {
  Trampoline t;
  ASSERT_TRUE(Build({0xFF, 0x25, 0x00, 0x10, 0x00, 0x00}, &t));
  EXPECT_EQ(t.size, 6);  // no jump back after it
  EXPECT_EQ(kSlot + 6 + Read32(t.code + 2), kTarget + 6 + 0x1000);
}

TEST(Trampoline, RelativeJumpOutIsAbsoluteAndEndsTheFunction) {
  Trampoline t;
  ASSERT_TRUE(Build({0xE9, 0x00, 0x20, 0x00, 0x00}, &t));
  EXPECT_EQ(t.size, 14);
  EXPECT_EQ(Read64(t.code + 6), kTarget + 5 + 0x2000);
  ASSERT_TRUE(Build({0x31, 0xC0, 0xEB, 0x30, 0xCC, 0xCC}, &t));  // xor eax, eax; jmp short out
  EXPECT_EQ(t.size, 2 + 14);
  EXPECT_EQ(Read64(t.code + 2 + 6), kTarget + 4 + 0x30);
}

TEST(Trampoline, ShortConditionalJumpOutIsInverted) {
  Trampoline t;
  // jb out; mov eax, 1; ret
  ASSERT_TRUE(Build({0x72, 0x40, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3}, &t));
  EXPECT_EQ(t.code[0], 0x73);  // jae
  EXPECT_EQ(t.code[1], 0x0E);
  EXPECT_EQ(Read64(t.code + 2 + 6), kTarget + 2 + 0x40);
  EXPECT_EQ(t.code[16], 0xB8);
  EXPECT_EQ(Read64(t.code + 21 + 6), kTarget + 7);
}

TEST(Trampoline, NearConditionalJumpOutBecomesShortInverted) {
  Trampoline t;
  ASSERT_TRUE(Build({0x0F, 0x8E, 0x00, 0x01, 0x00, 0x00, 0xC3}, &t));  // jle out
  EXPECT_EQ(t.code[0], 0x7F);  // jg
  EXPECT_EQ(Read64(t.code + 8), kTarget + 6 + 0x100);
}

TEST(Trampoline, JumpInsideThePatchIsCopiedUnchanged) {
  Trampoline t;
  // jne +1 (to offset 3); nop; xor eax, eax; ret; fillers
  ASSERT_TRUE(Build({0x75, 0x01, 0x90, 0x31, 0xC0, 0xC3}, &t));
  EXPECT_EQ(t.code[0], 0x75);
  EXPECT_EQ(t.code[1], 0x01);
  EXPECT_EQ(t.size, 5 + 14);
}

TEST(Trampoline, InternalJumpOverARewrittenInstructionIsRefused) {
  Trampoline t;
  // je +2 (to offset 4) over a jne leaving the patch: the jne grows, the landing would move.
  EXPECT_FALSE(Build({0x74, 0x02, 0x75, 0x40, 0x90, 0x90, 0xC3}, &t));
  // A backward jump onto offset 0 past a rewritten conditional jump.
  EXPECT_FALSE(Build({0x74, 0x40, 0x75, 0xFC, 0x90, 0xC3}, &t));
}

TEST(Trampoline, RetBeforeAnInternalJumpTargetDoesNotEndTheFunction) {
  Trampoline t;
  // je +1 (over the ret to offset 3); ret; xor eax, eax; ret
  ASSERT_TRUE(Build({0x74, 0x01, 0xC3, 0x31, 0xC0, 0xC3}, &t));
  EXPECT_EQ(t.instructionCount, 4);  // je, ret, xor, jump back
  EXPECT_EQ(t.size, 5 + 14);
}

TEST(Trampoline, OverFiftyBytesIsRefused) {
  Trampoline t;
  // Three conditional jumps out: 3 x 16 bytes and the jump back exceed 50.
  EXPECT_FALSE(Build({0x74, 0x40, 0x75, 0x40, 0x72, 0x40, 0xC3}, &t));
  // Two fit: 32, the nop, and the 14-byte jump back make 47.
  EXPECT_TRUE(Build({0x74, 0x40, 0x75, 0x40, 0x90, 0xC3}, &t));
}

TEST(Trampoline, CallAndUndecodableBytes) {
  Trampoline t;
  ASSERT_TRUE(Build({0xE8, 0x00, 0x00, 0x00, 0x00, 0xC3}, &t));
  EXPECT_EQ(t.code[0], 0xFF);
  EXPECT_EQ(t.code[1], 0x15);
  EXPECT_EQ(Read64(t.code + 8), kTarget + 5);
  EXPECT_FALSE(Build({0xC5, 0xF8, 0x28, 0xC1, 0xC3}, &t));  // VEX
  const uint8_t two[] = {0x90, 0x90};
  EXPECT_FALSE(BuildTrampoline(two, sizeof two, kTarget, kSlot, false, &t));
}

TEST(Trampoline, RelayFollowsTheCode) {
  Trampoline t;
  ASSERT_TRUE(Build({0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3}, &t));
  AppendRelay(t, 0x7FF812345678);
  EXPECT_EQ(RelayAddress(kSlot, t), kSlot + 19);
  EXPECT_EQ(t.code[19], 0xFF);
  EXPECT_EQ(Read64(t.code + 19 + 6), 0x7FF812345678u);
}

TEST(PatchPlan, JumpAtTargetOrAbove) {
  Patch p;
  ASSERT_TRUE(PlanPatch(kTarget, kSlot + 19, false, &p));
  EXPECT_EQ(p.address, kTarget);
  EXPECT_EQ(p.size, 5);
  EXPECT_EQ(p.bytes[0], 0xE9);
  EXPECT_EQ(kTarget + 5 + Read32(p.bytes + 1), kSlot + 19);
  ASSERT_TRUE(PlanPatch(kTarget, kSlot + 19, true, &p));
  EXPECT_EQ(p.address, kTarget - 5);
  EXPECT_EQ(p.size, 7);
  EXPECT_EQ(kTarget + Read32(p.bytes + 1), kSlot + 19);
  EXPECT_EQ(p.bytes[5], 0xEB);
  EXPECT_EQ(p.bytes[6], 0xF9);
  EXPECT_FALSE(PlanPatch(kTarget, kTarget + 0x100000000, false, &p));
}

TEST(PatchPlan, ImportThunkPointer) {
  const uint8_t thunk[] = {0xFF, 0x25, 0xFA, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(ImportThunkPointer(thunk, sizeof thunk, kTarget), kTarget);  // 6 - 6
  const uint8_t call[] = {0xFF, 0x15, 0, 0, 0, 0};
  EXPECT_EQ(ImportThunkPointer(call, sizeof call, kTarget), 0u);
  EXPECT_EQ(ImportThunkPointer(thunk, 5, kTarget), 0u);
}

}  // namespace
}  // namespace sl::hooks
