// The engine on hand-assembled functions in executable memory: each hook is created, enabled,
// called through the patched function and through its trampoline, and disabled again.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "hooks/hook_engine.h"
#include "unit/hooks/test_platform.h"

namespace sl::hooks {
namespace {

using testing::AllocateCode;
using testing::FreeCode;
using testing::SealCode;
using testing::TestPlatform;

using Fn = int (*)(int);

#ifdef _WIN32
constexpr uint8_t kTestArgument = 0xC9;  // test ecx, ecx
#else
constexpr uint8_t kTestArgument = 0xFF;  // test edi, edi
#endif

Fn g_real = nullptr;
int g_calls = 0;

int AddHundred(int x) {
  ++g_calls;
  return g_real ? g_real(x) + 100 : -1;
}

int CountOnly(int) {
  ++g_calls;
  return 77;
}

uint64_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// One 64 KiB page of code; functions live at fixed offsets, everything else is REX bytes
// (neither filler nor a valid lone instruction start).
class CodePage {
 public:
  static constexpr size_t kSize = 0x10000;
  CodePage() : base_(AllocateCode(kSize)) { std::memset(base_, 0x41, kSize); }
  ~CodePage() { FreeCode(base_, kSize); }
  uint8_t* Put(size_t offset, std::initializer_list<uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), base_ + offset);
    return base_ + offset;
  }
  void Rel32(size_t at, size_t destination) {  // fills a rel32 field at `at` (end = at + 4)
    const int32_t rel = static_cast<int32_t>(destination - (at + 4));
    std::memcpy(base_ + at, &rel, 4);
  }
  void Seal() { SealCode(base_, kSize); }
  uint8_t* at(size_t offset) { return base_ + offset; }

 private:
  uint8_t* base_;
};

class HookEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_real = nullptr;
    g_calls = 0;
    ASSERT_EQ(engine.Initialize(), HookStatus::kOk);
  }
  void Hook(uint8_t* target, void* replacement) {
    void* real = nullptr;
    ASSERT_EQ(engine.CreateHook(target, replacement, &real), HookStatus::kOk);
    g_real = reinterpret_cast<Fn>(real);
    ASSERT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  }
  const uint8_t* TrampolineOf(const void* target) {
    const HookEntry* entry = engine.Find(Address(target));
    return entry ? reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(entry->trampoline)) : nullptr;
  }

  TestPlatform platform;
  HookEngine engine{platform};
  CodePage page;
};

TEST_F(HookEngineTest, InitializeTwiceReportsAlreadyInitialised) {
  EXPECT_EQ(engine.Initialize(), HookStatus::kAlreadyInitialized);
  TestPlatform other;
  HookEngine fresh(other);
  void* real = nullptr;
  EXPECT_EQ(fresh.CreateHook(page.at(0), reinterpret_cast<void*>(&AddHundred), &real), HookStatus::kNotInitialized);
  EXPECT_EQ(fresh.EnableAllHooks(), HookStatus::kNotInitialized);
}

TEST_F(HookEngineTest, RelativeCallFirstBecomesAbsoluteCall) {
  page.Put(0x800, {0xB8, 0x07, 0x00, 0x00, 0x00, 0xC3});            // mov eax, 7; ret
  uint8_t* f = page.Put(0x100, {0xE8, 0, 0, 0, 0, 0x83, 0xC0, 0x01, 0xC3});  // call; add eax, 1; ret
  page.Rel32(0x101, 0x800);
  page.Seal();
  const Fn original = reinterpret_cast<Fn>(f);
  ASSERT_EQ(original(0), 8);
  Hook(f, reinterpret_cast<void*>(&AddHundred));

  const uint8_t* t = TrampolineOf(f);
  const uint8_t call[] = {0xFF, 0x15, 0x02, 0x00, 0x00, 0x00, 0xEB, 0x08};
  EXPECT_EQ(std::memcmp(t, call, sizeof call), 0);
  uint64_t destination = 0;
  std::memcpy(&destination, t + 8, 8);
  EXPECT_EQ(destination, Address(page.at(0x800)));
  EXPECT_EQ(f[0], 0xE9);
  EXPECT_EQ(original(0), 108);
  EXPECT_EQ(g_real(0), 8);
  EXPECT_EQ(g_calls, 1);

  EXPECT_EQ(engine.DisableAllHooks(), HookStatus::kOk);
  EXPECT_EQ(f[0], 0xE8);
  EXPECT_EQ(original(0), 8);
  EXPECT_EQ(g_calls, 1);
}

TEST_F(HookEngineTest, ConditionalJumpLeavingThePatchIsInverted) {
  // test arg, arg; je +0x20 (mov eax, 2; ret); mov eax, 1; ret
  uint8_t* f = page.Put(0x200, {0x85, kTestArgument, 0x74, 0x20, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  page.Put(0x224, {0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3});
  page.Seal();
  const Fn original = reinterpret_cast<Fn>(f);
  ASSERT_EQ(original(0), 2);
  ASSERT_EQ(original(5), 1);
  Hook(f, reinterpret_cast<void*>(&AddHundred));

  const uint8_t* t = TrampolineOf(f);
  EXPECT_EQ(t[2], 0x75);  // jne over the absolute jump
  EXPECT_EQ(t[3], 0x0E);
  EXPECT_EQ(original(0), 102);
  EXPECT_EQ(original(5), 101);
  EXPECT_EQ(g_real(0), 2);
  EXPECT_EQ(g_real(5), 1);
}

TEST_F(HookEngineTest, NearConditionalJumpAndRipRelativeLoad) {
  // mov eax, [rip+0x3F0] (the constant 33 at 0x3FA); test arg, arg; jne near far (mov eax, 4; ret);
  // ret
  uint8_t* f = page.Put(0x300, {0x8B, 0x05, 0, 0, 0, 0, 0x85, kTestArgument, 0x0F, 0x85, 0, 0, 0, 0, 0xC3});
  page.Rel32(0x302, 0x3F0);
  page.Rel32(0x30A, 0x380);
  page.Put(0x380, {0xB8, 0x04, 0x00, 0x00, 0x00, 0xC3});
  page.Put(0x3F0, {33, 0, 0, 0});
  page.Seal();
  const Fn original = reinterpret_cast<Fn>(f);
  ASSERT_EQ(original(0), 33);
  ASSERT_EQ(original(1), 4);
  Hook(f, reinterpret_cast<void*>(&AddHundred));
  EXPECT_EQ(original(0), 133);
  EXPECT_EQ(original(1), 104);
}

TEST_F(HookEngineTest, LoopsLeavingThePatchCannotBeHooked) {
  // loop / loope / loopne / jrcxz to far away, after a mov that leaves room
  const uint8_t forms[] = {0xE2, 0xE1, 0xE0, 0xE3};
  size_t offset = 0x400;
  for (uint8_t form : forms) {
    uint8_t* f = page.Put(offset, {0x31, 0xC0, form, 0x40, 0xC3});
    void* real = reinterpret_cast<void*>(1);
    EXPECT_EQ(engine.CreateHook(f, reinterpret_cast<void*>(&CountOnly), &real), HookStatus::kUnsupportedFunction)
        << std::hex << int(form);
    EXPECT_EQ(real, reinterpret_cast<void*>(1));
    offset += 0x10;
  }
  EXPECT_EQ(engine.HookCount(), 0u);
}

struct LoneReturn {
  const char* name;
  std::vector<uint8_t> above, at;
  bool hookable, patchAbove;
};

class LoneReturnTest : public HookEngineTest, public ::testing::WithParamInterface<LoneReturn> {};

TEST_P(LoneReturnTest, PatchedInPlaceAboveOrNotAtAll) {
  const LoneReturn& c = GetParam();
  std::copy(c.above.begin(), c.above.end(), page.at(0x500 - c.above.size()));
  std::copy(c.at.begin(), c.at.end(), page.at(0x500));
  uint8_t* f = page.at(0x500);
  page.Seal();
  void* real = nullptr;
  const HookStatus status = engine.CreateHook(f, reinterpret_cast<void*>(&CountOnly), &real);
  if (!c.hookable) {
    EXPECT_EQ(status, HookStatus::kUnsupportedFunction);
    return;
  }
  ASSERT_EQ(status, HookStatus::kOk);
  ASSERT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  EXPECT_EQ(engine.Find(Address(f))->patchAbove, c.patchAbove);
  if (c.patchAbove) {
    EXPECT_EQ(f[-5], 0xE9);
    EXPECT_EQ(f[0], 0xEB);
    EXPECT_EQ(f[1], 0xF9);
    EXPECT_EQ(f[2], c.at[2]);  // the code after the filler is untouched
  } else {
    EXPECT_EQ(f[0], 0xE9);
  }
  EXPECT_EQ(reinterpret_cast<Fn>(f)(0), 77);
  EXPECT_EQ(g_calls, 1);
  reinterpret_cast<void (*)()>(real)();  // the trampoline is the lone ret
  ASSERT_EQ(engine.DisableAllHooks(), HookStatus::kOk);
  EXPECT_TRUE(std::equal(c.at.begin(), c.at.end(), f));
  EXPECT_TRUE(std::equal(c.above.begin(), c.above.end(), f - c.above.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Arrangements, LoneReturnTest,
    ::testing::Values(
        LoneReturn{"FourInt3After", {0x41}, {0xC3, 0xCC, 0xCC, 0xCC, 0xCC, 0x41}, true, false},
        LoneReturn{"FourNopAfter", {0x41}, {0xC3, 0x90, 0x90, 0x90, 0x90, 0x41}, true, false},
        LoneReturn{"MixedFillersAfter", {0x41}, {0xC3, 0xCC, 0x90, 0xCC, 0xCC, 0x41}, false, false},
        LoneReturn{"OneFillerThenCodeFiveAbove", {0xCC, 0xCC, 0xCC, 0xCC, 0xCC}, {0xC3, 0xCC, 0x8B, 0xC0}, true, true},
        LoneReturn{"OneFillerThenCodeZerosAbove", {0, 0, 0, 0, 0}, {0xC3, 0x90, 0x8B, 0xC0}, true, true},
        LoneReturn{"OneFillerThenCodeNoneAbove", {0x41, 0xCC, 0xCC, 0xCC, 0xCC}, {0xC3, 0xCC, 0x8B, 0xC0}, false, false},
        LoneReturn{"CodeDirectlyAfter", {0xCC, 0xCC, 0xCC, 0xCC, 0xCC}, {0xC3, 0x8B, 0xC0}, false, false}),
    [](const ::testing::TestParamInfo<LoneReturn>& info) { return std::string(info.param.name); });

TEST_F(HookEngineTest, ImportThunkIsFollowedToItsFunction) {
  uint8_t* function = page.Put(0x600, {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3});  // mov eax, 42; ret
  uint8_t* thunk = page.Put(0x680, {0xFF, 0x25, 0, 0, 0, 0});
  page.Rel32(0x682, 0x6C0);
  const uint64_t pointer = Address(function);
  std::memcpy(page.at(0x6C0), &pointer, 8);
  page.Seal();
  platform.exports["Thunked"] = thunk;

  void* real = nullptr;
  ASSERT_EQ(engine.CreateHookByName(&real, nullptr, "Thunked", reinterpret_cast<void*>(&AddHundred)), HookStatus::kOk);
  ASSERT_NE(engine.Find(Address(function)), nullptr);
  EXPECT_EQ(engine.Find(Address(thunk)), nullptr);
  g_real = reinterpret_cast<Fn>(real);
  ASSERT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  EXPECT_EQ(reinterpret_cast<Fn>(thunk)(0), 142);
  EXPECT_EQ(thunk[0], 0xFF);  // the thunk itself is not patched
  EXPECT_EQ(g_real(0), 42);
}

TEST_F(HookEngineTest, ByNameReportsWhatTheCallerKeeps) {
  void* real = reinterpret_cast<void*>(1);
  EXPECT_EQ(engine.CreateHookByName(&real, nullptr, "NoSuchFunction", reinterpret_cast<void*>(&CountOnly)),
            HookStatus::kFunctionNotFound);
  EXPECT_EQ(real, nullptr);
  // Found but not hookable: the caller keeps the function itself.
  uint8_t* loop = page.Put(0x700, {0xE2, 0x40, 0xC3});
  page.Seal();
  platform.exports["Looping"] = loop;
  EXPECT_EQ(engine.CreateHookByName(&real, nullptr, "Looping", reinterpret_cast<void*>(&CountOnly)),
            HookStatus::kUnsupportedFunction);
  EXPECT_EQ(real, loop);
}

TEST_F(HookEngineTest, SecondHookOnTheSameTargetIsRefusedAndTheFirstStays) {
  uint8_t* f = page.Put(0x900, {0xB8, 0x05, 0x00, 0x00, 0x00, 0xC3});
  page.Seal();
  Hook(f, reinterpret_cast<void*>(&AddHundred));
  void* second = reinterpret_cast<void*>(1);
  EXPECT_EQ(engine.CreateHook(f, reinterpret_cast<void*>(&CountOnly), &second), HookStatus::kAlreadyHooked);
  EXPECT_EQ(second, reinterpret_cast<void*>(1));
  EXPECT_EQ(engine.HookCount(), 1u);
  EXPECT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  EXPECT_EQ(reinterpret_cast<Fn>(f)(0), 105);
}

TEST_F(HookEngineTest, NonExecutableTargetOrReplacementIsRefused) {
  static int data = 0;
  void* real = nullptr;
  EXPECT_EQ(engine.CreateHook(&data, reinterpret_cast<void*>(&CountOnly), &real), HookStatus::kNotExecutable);
  page.Put(0xA00, {0xB8, 0x05, 0x00, 0x00, 0x00, 0xC3});
  page.Seal();
  EXPECT_EQ(engine.CreateHook(page.at(0xA00), &data, &real), HookStatus::kNotExecutable);
  EXPECT_EQ(engine.EnableHook(page.at(0xA00)), HookStatus::kNotCreated);
}

TEST_F(HookEngineTest, ManyHooksShareBlocksNearTheirTargets) {
  // 70 functions: more than one block's 63 slots, and more than the table's first 32 entries.
  std::vector<uint8_t*> functions;
  for (int i = 0; i < 70; ++i) {
    uint8_t* f = page.Put(0x1000 + i * 0x20, {0xB8, static_cast<uint8_t>(i), 0x00, 0x00, 0x00, 0xC3});
    functions.push_back(f);
  }
  page.Seal();
  for (uint8_t* f : functions) ASSERT_EQ(engine.CreateHook(f, reinterpret_cast<void*>(&CountOnly), nullptr), HookStatus::kOk);
  ASSERT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  for (uint8_t* f : functions) {
    const int64_t distance = static_cast<int64_t>(engine.Find(Address(f))->trampoline - Address(f));
    EXPECT_LT(distance < 0 ? -distance : distance, static_cast<int64_t>(kSlotReach));
    EXPECT_EQ(reinterpret_cast<Fn>(f)(0), 77);
  }
  EXPECT_EQ(g_calls, 70);
  ASSERT_EQ(engine.DisableAllHooks(), HookStatus::kOk);
  for (int i = 0; i < 70; ++i) EXPECT_EQ(reinterpret_cast<Fn>(functions[i])(0), i);
}

// A batch as the library's users make one (one hook by name per function, then enable all),
// where the platform refuses to allocate a second trampoline block: the hooks that fit in the
// first block work, the one left over keeps running unhooked with its real pointer on itself.
TEST_F(HookEngineTest, AnAllocationRefusedPartwayThroughABatchLeavesThatFunctionUnhooked) {
  constexpr int kFunctions = 64;  // one more than a block's 63 slots
  std::vector<uint8_t*> functions;
  for (int i = 0; i < kFunctions; ++i) {
    functions.push_back(page.Put(0x1000 + i * 0x20, {0xB8, static_cast<uint8_t>(i), 0x00, 0x00, 0x00, 0xC3}));
    platform.exports["F" + std::to_string(i)] = functions.back();
  }
  page.Seal();
  platform.refusals.allocationsLeft = 1;
  std::vector<void*> real(kFunctions, nullptr);
  std::vector<HookStatus> statuses;
  for (int i = 0; i < kFunctions; ++i)
    statuses.push_back(engine.CreateHookByName(&real[i], nullptr, ("F" + std::to_string(i)).c_str(),
                                               reinterpret_cast<void*>(&CountOnly)));
  ASSERT_GT(platform.refusals.refusedAllocations, 0);
  for (int i = 0; i + 1 < kFunctions; ++i) ASSERT_EQ(statuses[i], HookStatus::kOk) << i;
  EXPECT_EQ(statuses.back(), HookStatus::kOutOfMemory);
  EXPECT_EQ(real.back(), functions.back());  // the caller calls the function itself
  EXPECT_EQ(engine.Find(Address(functions.back())), nullptr);
  EXPECT_EQ(engine.HookCount(), static_cast<size_t>(kFunctions - 1));

  ASSERT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  for (int i = 0; i + 1 < kFunctions; ++i) {
    EXPECT_EQ(reinterpret_cast<Fn>(functions[i])(0), 77) << i;
    EXPECT_EQ(reinterpret_cast<Fn>(real[i])(0), i) << i;  // the trampoline runs the real code
  }
  EXPECT_EQ(reinterpret_cast<Fn>(functions.back())(0), kFunctions - 1);
  EXPECT_EQ(reinterpret_cast<Fn>(real.back())(0), kFunctions - 1);
  EXPECT_EQ(functions.back()[0], 0xB8);  // never patched
}

// Protection changes refused from the second patch on: the first hook is in place, the refused
// ones are skipped (not a stop at the first), the frozen threads run again, and a later enable
// of all hooks does not try them again; enabling one by name does, and disabling puts every
// real byte back without patching the first twice.
TEST_F(HookEngineTest, ProtectionChangesRefusedPartwayThroughEnablingSkipThoseHooksOnly) {
  std::vector<uint8_t*> functions;
  for (int i = 0; i < 3; ++i) {
    functions.push_back(page.Put(0x1000 + i * 0x20, {0xB8, static_cast<uint8_t>(10 + i), 0x00, 0x00, 0x00, 0xC3}));
  }
  page.Seal();
  for (uint8_t* f : functions) ASSERT_EQ(engine.CreateHook(f, reinterpret_cast<void*>(&CountOnly), nullptr), HookStatus::kOk);
  platform.refusals.protectionChangesLeft = 1;
  EXPECT_EQ(engine.EnableAllHooks(), HookStatus::kMemoryProtectFailed);
  EXPECT_EQ(platform.refusals.refusedProtectionChanges, 2);  // each later patch was tried
  const bool enabled[] = {true, false, false};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(engine.Find(Address(functions[i]))->isEnabled, enabled[i]) << i;
    EXPECT_EQ(reinterpret_cast<Fn>(functions[i])(0), enabled[i] ? 77 : 10 + i) << i;
  }
#ifndef _WIN32
  EXPECT_EQ(platform.freezes, 1);
  EXPECT_EQ(platform.thaws, 1);
#endif

  platform.refusals.protectionChangesLeft = -1;
  EXPECT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  EXPECT_EQ(platform.refusals.refusedProtectionChanges, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reinterpret_cast<Fn>(functions[i])(0), enabled[i] ? 77 : 10 + i) << i;
  ASSERT_EQ(engine.EnableHook(functions[1]), HookStatus::kOk);
  EXPECT_EQ(reinterpret_cast<Fn>(functions[1])(0), 77);
  ASSERT_EQ(engine.DisableAllHooks(), HookStatus::kOk);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(reinterpret_cast<Fn>(functions[i])(0), 10 + i) << i;
}

TEST_F(HookEngineTest, EnableAndDisableOneHookLeaveTheOthers) {
  uint8_t* a = page.Put(0xB00, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  uint8_t* b = page.Put(0xB40, {0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3});
  page.Seal();
  ASSERT_EQ(engine.CreateHook(a, reinterpret_cast<void*>(&CountOnly), nullptr), HookStatus::kOk);
  ASSERT_EQ(engine.CreateHook(b, reinterpret_cast<void*>(&CountOnly), nullptr), HookStatus::kOk);
  ASSERT_EQ(engine.EnableHook(b), HookStatus::kOk);
  EXPECT_EQ(reinterpret_cast<Fn>(a)(0), 1);
  EXPECT_EQ(reinterpret_cast<Fn>(b)(0), 77);
  ASSERT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  ASSERT_EQ(engine.DisableHook(b), HookStatus::kOk);
  EXPECT_EQ(reinterpret_cast<Fn>(a)(0), 77);
  EXPECT_EQ(reinterpret_cast<Fn>(b)(0), 2);
}

TEST_F(HookEngineTest, DisableLeavesAPatchSomeoneElseWroteOverOurs) {
  uint8_t* f = page.Put(0xC00, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  page.Seal();
  Hook(f, reinterpret_cast<void*>(&AddHundred));
  uint32_t old = 0;
  ASSERT_TRUE(platform.MakeWritable(Address(f), 5, &old));
  const uint8_t theirs[] = {0xE9, 0x11, 0x22, 0x33, 0x44};
  std::memcpy(f, theirs, 5);
  ASSERT_EQ(engine.DisableAllHooks(), HookStatus::kOk);
  EXPECT_EQ(std::memcmp(f, theirs, 5), 0);
  EXPECT_FALSE(engine.Find(Address(f))->isEnabled);
}

// A target whose patch cannot go in (Bink's, say) is skipped: the hooks created with it and
// after it go live, and later enables of all hooks are not stopped at it again.
TEST_F(HookEngineTest, AHookThatCannotBePatchedIsSkippedAndTheOthersGoLive) {
  uint8_t* a = page.Put(0xE00, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  uint8_t* stuck = page.Put(0xE40, {0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3});
  uint8_t* c = page.Put(0xE80, {0xB8, 0x03, 0x00, 0x00, 0x00, 0xC3});
  uint8_t* later = page.Put(0xEC0, {0xB8, 0x04, 0x00, 0x00, 0x00, 0xC3});
  page.Seal();
  platform.unwritable = {Address(stuck)};
  for (uint8_t* f : {a, stuck, c})
    ASSERT_EQ(engine.CreateHook(f, reinterpret_cast<void*>(&CountOnly), nullptr), HookStatus::kOk);
  EXPECT_EQ(engine.EnableAllHooks(), HookStatus::kMemoryProtectFailed) << "the failure is reported";
  EXPECT_EQ(reinterpret_cast<Fn>(a)(0), 77);
  EXPECT_EQ(reinterpret_cast<Fn>(stuck)(0), 2) << "unpatched, it runs as it was";
  EXPECT_EQ(reinterpret_cast<Fn>(c)(0), 77) << "created after the failing one, live all the same";
  EXPECT_TRUE(engine.Find(Address(stuck))->patchFailed);

  ASSERT_EQ(engine.CreateHook(later, reinterpret_cast<void*>(&CountOnly), nullptr), HookStatus::kOk);
  EXPECT_EQ(engine.EnableAllHooks(), HookStatus::kOk) << "the failed one is not tried again";
  EXPECT_EQ(reinterpret_cast<Fn>(later)(0), 77);
  EXPECT_EQ(engine.EnableHook(stuck), HookStatus::kMemoryProtectFailed) << "asked for by name, it is tried";
  ASSERT_EQ(engine.DisableAllHooks(), HookStatus::kOk);
  for (auto [f, value] : {std::pair<uint8_t*, int>{a, 1}, {stuck, 2}, {c, 3}, {later, 4}})
    EXPECT_EQ(reinterpret_cast<Fn>(f)(0), value);
}

#ifndef _WIN32
// Threads stopped at a displaced instruction move into the trampoline and back.
TEST_F(HookEngineTest, SuspendedThreadsAreMovedInAndOutOfTheTrampoline) {
  uint8_t* f = page.Put(0xD00, {0x85, kTestArgument, 0x74, 0x20, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  page.Put(0xD24, {0xB8, 0x02, 0x00, 0x00, 0x00, 0xC3});
  page.Seal();
  ASSERT_EQ(engine.CreateHook(f, reinterpret_cast<void*>(&CountOnly), nullptr), HookStatus::kOk);
  const uint64_t target = Address(f), trampoline = engine.Find(target)->trampoline;
  platform.threadIps = {target, target + 2, target + 4, target + 1, target + 9, 0x1234};
  ASSERT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  EXPECT_EQ(platform.freezes, 1);
  EXPECT_EQ(platform.thaws, 1);
  // ret at +9 lies past the patch: its copy is the jump back to it.
  const std::vector<uint64_t> inside = {trampoline, trampoline + 2, trampoline + 18, target + 1, trampoline + 23, 0x1234};
  EXPECT_EQ(platform.threadIps, inside);
  EXPECT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  EXPECT_EQ(platform.freezes, 1) << "nothing to enable: no threads stopped";
  ASSERT_EQ(engine.DisableAllHooks(), HookStatus::kOk);
  const std::vector<uint64_t> back = {target, target + 2, target + 4, target + 1, target + 9, 0x1234};
  EXPECT_EQ(platform.threadIps, back);
}
#else
DWORD WINAPI Idle(void*) {
  for (;;) Sleep(1000);
}

// A real thread stopped at the target's first instruction resumes at the trampoline's start.
TEST_F(HookEngineTest, SuspendedThreadAtTheTargetMovesToTheTrampoline) {
  uint8_t* f = page.Put(0xD00, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  page.Seal();
  HANDLE thread = CreateThread(nullptr, 0, &Idle, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  Sleep(50);
  ASSERT_NE(SuspendThread(thread), static_cast<DWORD>(-1));
  CONTEXT c = {};
  c.ContextFlags = CONTEXT_CONTROL;
  ASSERT_TRUE(GetThreadContext(thread, &c));
  c.Rip = Address(f);
  ASSERT_TRUE(SetThreadContext(thread, &c));
  ASSERT_EQ(engine.CreateHook(f, reinterpret_cast<void*>(&CountOnly), nullptr), HookStatus::kOk);
  ASSERT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  CONTEXT after = {};
  after.ContextFlags = CONTEXT_CONTROL;
  ASSERT_TRUE(GetThreadContext(thread, &after));
  EXPECT_EQ(after.Rip, engine.Find(Address(f))->trampoline);
  TerminateThread(thread, 0);
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
}

// A thread whose suspension fails (its count is at the maximum) is not resumed afterwards:
// its count stays what its owner made it.
TEST_F(HookEngineTest, AThreadThatCouldNotBeSuspendedIsNotResumed) {
  uint8_t* f = page.Put(0xD80, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3});
  page.Seal();
  HANDLE thread = CreateThread(nullptr, 0, &Idle, nullptr, CREATE_SUSPENDED, nullptr);
  ASSERT_NE(thread, nullptr);
  DWORD count = 1;
  while (SuspendThread(thread) != static_cast<DWORD>(-1)) ++count;
  ASSERT_EQ(count, static_cast<DWORD>(MAXIMUM_SUSPEND_COUNT)) << "suspensions stop at the maximum";
  ASSERT_EQ(engine.CreateHook(f, reinterpret_cast<void*>(&CountOnly), nullptr), HookStatus::kOk);
  ASSERT_EQ(engine.EnableAllHooks(), HookStatus::kOk);
  ASSERT_EQ(engine.DisableAllHooks(), HookStatus::kOk);
  // ResumeThread answers the count before it: still the maximum after two freezes.
  EXPECT_EQ(ResumeThread(thread), static_cast<DWORD>(MAXIMUM_SUSPEND_COUNT));
  TerminateThread(thread, 0);
  WaitForSingleObject(thread, 5000);
  CloseHandle(thread);
}
#endif

}  // namespace
}  // namespace sl::hooks
