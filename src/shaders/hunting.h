#pragma once
// What shader hunting asks of a program at use and draw time. Hunting keys and live
// recompiling are not built yet: no program is selected, no range is enabled, and nothing
// waits to be recompiled, so these answer "leave the program alone".

#include <cstdint>

namespace sl {

// The program to make current instead of `program` (the dummy program of a disabled
// selection), or `program` itself.
inline uint32_t HuntingSubstitute(uint32_t program) { return program; }
// Serves a pending live recompile (developer mode).
inline void ServePendingRecompile() {}
// Hunting overrides after the uniforms are set: separation/convergence 0 for programs
// inside the hunted range, separation 0 for the selected program.
inline void ApplyHuntingOverrides(uint32_t /*program*/) {}

}  // namespace sl
