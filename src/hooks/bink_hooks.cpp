#include "hooks/bink_hooks.h"

#include <cstring>

#include "settings/settings.h"
#include "stereo/stereo_state.h"

namespace sl {
namespace {

// Right-eye frames advance the video; with Depth3D every frame does, and so does every frame
// without stereo (the eye then stays 1: holding on it would freeze the video).
bool VideoMayAdvance() {
  const WrapperSettings& settings = CurrentSettings();
  return GetCurrentEye() == 2 || settings._3DPostEffect || !settings.Stereo3D;
}

uint32_t CurrentFrame(const void* bink) {
  uint32_t frame = 0;
  std::memcpy(&frame, static_cast<const uint8_t*>(bink) + kBinkFrameFieldOffset, sizeof frame);
  return frame;
}

template <typename Fn>
void Hook(hooks::HookEngine& engine, void* module, const char* name, Fn replacementFunction, Fn& real) {
  void* out = nullptr;
  engine.CreateHookByName(&out, module, name, reinterpret_cast<void*>(replacementFunction));
  real = reinterpret_cast<Fn>(out);
}

}  // namespace

BinkFunctions& RealBink() {
  static BinkFunctions functions;
  return functions;
}

void InstallBinkHooksWith(hooks::HookEngine& engine, void* module) {
  engine.Initialize();
  if (module) {
    BinkFunctions& real = RealBink();
    Hook(engine, module, "BinkOpen", &replacement::BinkOpen, real.open);
    Hook(engine, module, "BinkGoto", &replacement::BinkGoto, real.go);
    Hook(engine, module, "BinkDoFrame", &replacement::BinkDoFrame, real.doFrame);
    Hook(engine, module, "BinkDoFrameAsync", &replacement::BinkDoFrameAsync, real.doFrameAsync);
    Hook(engine, module, "BinkNextFrame", &replacement::BinkNextFrame, real.nextFrame);
    Hook(engine, module, "BinkClose", &replacement::BinkClose, real.close);
  }
  engine.EnableAllHooks();
}

// The game calls these in place of the Bink functions: nothing may escape them.
namespace replacement {

void* BinkOpen(const char* name, uint32_t flags) {
  try {
    return RealBink().open ? RealBink().open(name, flags) : nullptr;
  } catch (...) {
    return nullptr;
  }
}

void BinkGoto(void* bink, uint32_t frame, int32_t flags) {
  try {
    if (VideoMayAdvance() && RealBink().go) RealBink().go(bink, frame, flags);
  } catch (...) {
  }
}

int32_t BinkDoFrame(void* bink) {
  try {
    return RealBink().doFrame ? RealBink().doFrame(bink) : 0;
  } catch (...) {
    return 0;
  }
}

int32_t BinkDoFrameAsync(void* bink, uint32_t thread, uint32_t secondThread) {
  try {
    if (RealBink().doFrameAsync) RealBink().doFrameAsync(bink, thread, secondThread);
  } catch (...) {
  }
  return 1;
}

void BinkNextFrame(void* bink) {
  try {
    if (VideoMayAdvance()) {
      if (RealBink().nextFrame) RealBink().nextFrame(bink);
    } else if (bink && RealBink().go) {
      RealBink().go(bink, CurrentFrame(bink), 0);  // hold the frame it shows
    }
  } catch (...) {
  }
}

void BinkClose(void* bink) {
  try {
    if (RealBink().close) RealBink().close(bink);
  } catch (...) {
  }
}

}  // namespace replacement
}  // namespace sl
