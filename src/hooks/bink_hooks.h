#pragma once
// Bink 2 video hooks: in alternate-eye stereo the game renders each picture twice, so a video
// would run at double speed with different frames per eye. Left-eye frames hold the video on
// its frame; it advances (and game seeks apply) on right-eye frames only. With the Depth3D
// post effect both eyes come from one frame and the video runs normally.

#include <cstdint>

#include "hooks/hook_engine.h"

namespace sl {

inline constexpr const char* kBinkModuleName = "bink2w64.DLL";
inline constexpr unsigned kBinkFrameFieldOffset = 12;  // current frame, unsigned 32-bit

// The real Bink functions (trampolines once hooked); null until hooked or when missing.
struct BinkFunctions {
  void* (*open)(const char* name, uint32_t flags) = nullptr;
  void (*go)(void* bink, uint32_t frame, int32_t flags) = nullptr;
  int32_t (*doFrame)(void* bink) = nullptr;
  int32_t (*doFrameAsync)(void* bink, uint32_t thread, uint32_t secondThread) = nullptr;
  void (*nextFrame)(void* bink) = nullptr;
  void (*close)(void* bink) = nullptr;
};
BinkFunctions& RealBink();

// Creates the six hooks in `module` (none when null) and enables every hook of the engine.
void InstallBinkHooksWith(hooks::HookEngine& engine, void* module);
// Once per process: the engine and the module on the real platform (nothing natively).
void InstallBinkHooks();

namespace replacement {
void* BinkOpen(const char* name, uint32_t flags);
void BinkGoto(void* bink, uint32_t frame, int32_t flags);
int32_t BinkDoFrame(void* bink);
int32_t BinkDoFrameAsync(void* bink, uint32_t thread, uint32_t secondThread);
void BinkNextFrame(void* bink);
void BinkClose(void* bink);
}  // namespace replacement

}  // namespace sl
