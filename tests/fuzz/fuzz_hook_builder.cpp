// The hooking engine's decoder and trampoline builder on arbitrary bytes: no read outside the
// input, and every built trampoline keeps the engine's limits and covers the patch.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "hooks/hook_decoder.h"
#include "hooks/hook_trampoline.h"

using namespace sl::hooks;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exact-size copies so the sanitizer sees any read past the end.
  for (size_t offset = 0; offset < size && offset < 64; ++offset) {
    std::vector<uint8_t> rest(data + offset, data + size);
    const Instruction in = Decode(rest.data(), rest.size());
    if (in.Ok() && (in.length == 0 || in.length > 15 || in.length > rest.size())) std::abort();
  }
  if (size < 6) return 0;
  // The first 5 bytes stand above the function (the hot-patch area), the rest is the function.
  std::vector<uint8_t> code(data, data + size);
  const uint64_t target = 0x7FF800001000, slot = target - 0x10000;
  Trampoline t;
  for (bool above : {false, true}) {
    if (!BuildTrampoline(code.data() + 5, code.size() - 5, target, slot, above, &t)) continue;
    if (t.size > kTrampolineLimit || t.instructionCount == 0 || t.instructionCount > kMaxInstructions) std::abort();
    if (t.patchAbove && !above) std::abort();
    for (int i = 1; i < t.instructionCount; ++i)
      if (t.oldOffsets[i] <= t.oldOffsets[i - 1] || t.newOffsets[i] <= t.newOffsets[i - 1]) std::abort();
    AppendRelay(t, 0x1234);
    Patch p;
    if (!PlanPatch(target, RelayAddress(slot, t), t.patchAbove, &p)) std::abort();
  }
  return 0;
}
